/*
 * Fills the process-wide kernel table with plain scalar loops for double and float: byte copy and
 * fill, element-wise arithmetic and math functions, reductions, row-major matrix-vector and
 * rank-one updates, and 8-bit quantization. The loops live in an anonymous namespace, and
 * init_vector_kernels stores pointers to them by slot name; the only route here from the header is
 * ensure_vector_kernels, which runs it once. The 4-lane float slots point at the very same
 * functions as the float slots, so the two groups give the same bits for any input.
 */
#include "algorithms/kernels/vector_kernel_table.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorta::algorithms {

VectorKernelTable vector_kernels{};
std::uint8_t vector_kernels_ready = 0;

namespace {

// Every kernel is a straight loop in its element type. Element-wise loops are
// free to vectorise (each element is independent; the compiler versions them
// for overlapping ranges); reductions keep one accumulator and ascending
// order, so they give the bits of the plain sequential loop.

void copy_bytes(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    const auto da = reinterpret_cast<std::uintptr_t>(d);
    const auto sa = reinterpret_cast<std::uintptr_t>(s);
    // The half-open ranges [da, da + bytes) and [sa, sa + bytes) intersect. For example, d = 100,
    // s = 104 and bytes = 8 give 100 < 112 and 104 < 108, so they overlap. With bytes = 0 both
    // tests cannot hold at once, and the loop below then copies nothing.
    const bool overlap = da < sa + bytes && sa < da + bytes;
    // memcpy is reached only for disjoint ranges of 16 bytes or more, since memcpy on overlapping
    // ranges is undefined. The forward loop smears instead: with d = s + 1 and bytes = 4, every
    // d[i] ends up equal to the original s[0].
    if (bytes < 16 || overlap) {
        // Forward byte order is part of the contract for overlapping ranges.
        for (std::size_t i = 0; i < bytes; ++i) {
            d[i] = s[i];
        }
        return;
    }
    std::memcpy(d, s, bytes);
}

void fill_bytes(void* dst, int value, std::size_t bytes) {
    // A zero count returns before memset, so dst is never passed to memset when there is nothing
    // to write.
    if (bytes != 0) {
        std::memset(dst, value, bytes);
    }
}

// Element-wise kernels: a[i] = op(a[i], b[i]) or a[i] = op(a[i]).
template <typename Op, typename T>
void binary_in_place(T* a, const T* b, std::size_t n) {
    // Writes each result over a[i]; b may be the same array as a, so add with a == b doubles every
    // element.
    for (std::size_t i = 0; i < n; ++i) a[i] = Op{}(a[i], b[i]);
}

template <typename Op, typename T>
void unary_in_place(T* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) a[i] = Op{}(a[i]);
}

struct Add {
    template <typename T>
    T operator()(T x, T y) const {
        return x + y;
    }
};
struct Subtract {
    template <typename T>
    T operator()(T x, T y) const {
        return x - y;
    }
};
struct Multiply {
    template <typename T>
    T operator()(T x, T y) const {
        return x * y;
    }
};
struct Minimum {
    template <typename T>
    T operator()(T x, T y) const {
        // Any comparison with NaN is false, so a NaN in either argument returns y: minimum(NaN, 1)
        // is 1 but minimum(1, NaN) is NaN. The same holds for Maximum.
        return (x < y) ? x : y;
    }
};
struct Maximum {
    template <typename T>
    T operator()(T x, T y) const {
        return (x > y) ? x : y;
    }
};
struct Abs {
    template <typename T>
    T operator()(T x) const {
        return std::fabs(x);
    }
};
struct Negate {
    template <typename T>
    T operator()(T x) const {
        return -x;
    }
};
struct Sqrt {
    template <typename T>
    T operator()(T x) const {
        return std::sqrt(x);
    }
};
struct Exp {
    template <typename T>
    T operator()(T x) const {
        return std::exp(x);
    }
};
struct Log {
    template <typename T>
    T operator()(T x) const {
        return std::log(x);
    }
};
struct Tanh {
    template <typename T>
    T operator()(T x) const {
        return std::tanh(x);
    }
};
struct Sigmoid {
    template <typename T>
    T operator()(T x) const {
        // For very negative x, exp(-x) overflows to infinity and the result is 0 rather than NaN;
        // for very positive x, exp(-x) underflows to 0 and the result is 1.
        return T(1) / (std::exp(-x) + T(1));
    }
};
// Negative values become +0; NaN and -0 are not below 0 and stay.
struct Relu {
    template <typename T>
    T operator()(T x) const {
        return (x < T(0)) ? T(0) : x;
    }
};

template <typename T>
void scale(T* a, T x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) a[i] = x * a[i];
}

template <typename T>
void axpy(T alpha, const T* x, T* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) y[i] = alpha * x[i] + y[i];
}

// Two roundings: the build never contracts a * b + c into a fused instruction.
template <typename T>
void fma_kernel(const T* p, const T* q, T* r, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) r[i] = p[i] * q[i] + r[i];
}

template <typename T>
T sum(const T* a, std::size_t n) {
    T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) acc += a[i];
    return acc;
}

template <typename T>
T max_value(const T* a, std::size_t n) {
    // An empty range gives 0. A NaN at a[0] is kept to the end, because no later a[i] > NaN holds;
    // a NaN later in the range is never chosen.
    if (n == 0) return T(0);
    T r = a[0];
    for (std::size_t i = 1; i < n; ++i) r = (a[i] > r) ? a[i] : r;
    return r;
}

template <typename T>
T min_value(const T* a, std::size_t n) {
    if (n == 0) return T(0);
    T r = a[0];
    for (std::size_t i = 1; i < n; ++i) r = (a[i] < r) ? a[i] : r;
    return r;
}

template <typename T>
T dot(const T* a, const T* b, std::size_t n) {
    T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) acc += a[i] * b[i];
    return acc;
}

template <typename T>
T norm(const T* a, std::size_t n) {
    T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) acc += a[i] * a[i];
    // The squared elements are summed sequentially as in dot(a, a, n), then rooted once, so the
    // norm_f32 and norm_f64 slots equal sqrt(dot(a, a)) bit for bit.
    return std::sqrt(acc);
}

template <typename T>
T squared_distance(const T* a, const T* b, std::size_t n) {
    T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) {
        const T d = a[i] - b[i];
        acc += d * d;
    }
    return acc;
}

float euclidean_distance_f32(const float* a, const float* b, std::size_t n) {
    // Takes the square root of the same sequential sum as the squared_distance slot, so it equals
    // sqrt of slot 47's result.
    return std::sqrt(squared_distance(a, b, n));
}

// One pass with three independent accumulators: each is the sequential sum
// that norm and dot would form on their own.
float cosine_distance_f32(const float* a, const float* b, std::size_t n) {
    float aa = 0.0f;
    float bb = 0.0f;
    float ab = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        aa += a[i] * a[i];
        bb += b[i] * b[i];
        ab += a[i] * b[i];
    }
    const float na = std::sqrt(aa);
    const float nb = std::sqrt(bb);
    // Only an exactly zero norm is special. It returns 1 even when both vectors are zero.
    if (na == 0.0f || nb == 0.0f) return 1.0f;
    float c = ab / (nb * na);
    // Rounding can push c just past ±1, for example for a == b; clamping keeps the result in [0,
    // 2]. A NaN c fails both tests and is returned as NaN.
    if (c < -1.0f) {
        c = -1.0f;
    } else if (c > 1.0f) {
        c = 1.0f;
    }
    return 1.0f - c;
}

template <typename T>
void clamp(T* a, T lo, T hi, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        T v = a[i];
        // When lo > hi every element becomes hi, because the upper test runs second. A NaN element
        // fails both tests and stays NaN.
        if (lo > v) v = lo;
        if (hi < v) v = hi;
        a[i] = v;
    }
}

// Rows are independent dot products: four run side by side, each with its own
// sequential accumulator, so the bits are those of one row at a time.
template <typename T>
void gemv(T alpha, const T* A, const T* x, T beta, T* y, std::size_t rows, std::size_t cols) {
    // The pre-scaling pass is skipped only when beta is exactly 1. Any other beta, including 0 and
    // NaN, multiplies every y[i] before the products are added.
    if (!(beta == T(1)) && rows > 0) {
        for (std::size_t i = 0; i < rows; ++i) y[i] = beta * y[i];
    }
    std::size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
        const T* r0 = A + i * cols;
        const T* r1 = r0 + cols;
        const T* r2 = r1 + cols;
        const T* r3 = r2 + cols;
        T s0 = T(0), s1 = T(0), s2 = T(0), s3 = T(0);
        for (std::size_t j = 0; j < cols; ++j) {
            s0 += r0[j] * x[j];
            s1 += r1[j] * x[j];
            s2 += r2[j] * x[j];
            s3 += r3[j] * x[j];
        }
        // alpha scales the finished dot product, not A, and the scaled value is added to the
        // already-scaled y[i].
        y[i] = s0 * alpha + y[i];
        y[i + 1] = s1 * alpha + y[i + 1];
        y[i + 2] = s2 * alpha + y[i + 2];
        y[i + 3] = s3 * alpha + y[i + 3];
    }
    // These are the rows left over from the groups of four. With rows = 10, rows 0–7 go through
    // two groups and rows 8 and 9 through dot.
    for (; i < rows; ++i) {
        const T s = dot(A + i * cols, x, cols);
        y[i] = s * alpha + y[i];
    }
}

template <typename T>
void ger(T alpha, const T* x, const T* y, T* A, std::size_t rows, std::size_t cols) {
    for (std::size_t i = 0; i < rows; ++i) {
        // alpha * x[i] is rounded once per row, then each element does row[j] += ax * y[j] with
        // two roundings.
        const T ax = alpha * x[i];
        T* row = A + i * cols;
        for (std::size_t j = 0; j < cols; ++j) row[j] = ax * y[j] + row[j];
    }
}

// Bit widths outside 1..8 are taken as the nearest of them, so the level count
// stays a small positive integer.
int levels_for_bits(int bits) {
    // For example, bits = 4 gives 15 levels, bits = 0 gives 1, and bits = 12 gives 255.
    const int b = bits < 1 ? 1 : (bits > 8 ? 8 : bits);
    return (1 << b) - 1;
}

void quantize_u8(const float* src, std::size_t n, int bits, std::uint8_t* dst) {
    const float q = static_cast<float>(levels_for_bits(bits));
    for (std::size_t i = 0; i < n; ++i) {
        float v = src[i];
        if (v < 0.0f) {
            v = 0.0f;
        } else if (v > 1.0f) {
            v = 1.0f;
        }
        // Clamping to [0, 1], scaling by the level count, then adding 0.5 before truncation rounds
        // half up. With bits = 8 and v = 0.5: t = 128.0, level 128. The mask leaves it unchanged,
        // since level is at most 255.
        const float t = v * q + 0.5f;
        // t lies in [0.5, 255.5] unless v is NaN, which truncates to no level.
        const std::int32_t level = (t == t) ? static_cast<std::int32_t>(t) : 0;
        dst[i] = static_cast<std::uint8_t>(level & 0xFF);
    }
}

void dequantize_u8(const std::uint8_t* src, std::size_t n, int bits, float* dst) {
    // Maps a level back to level / levels. With bits = 8, byte 128 gives 128/255 ≈ 0.502. A byte
    // above the level count, such as 200 with bits = 4, comes back above 1 (200/15).
    const float s = 1.0f / static_cast<float>(levels_for_bits(bits));
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * s;
}

}  // namespace

// Assigns every one of the 81 slots by name, so the order of these lines does not depend on the
// struct's layout.
void init_vector_kernels(VectorKernelTable& t) {
    t.copy_bytes = copy_bytes;
    t.fill_bytes = fill_bytes;
    t.add_f64 = binary_in_place<Add, double>;
    t.subtract_f64 = binary_in_place<Subtract, double>;
    t.mul_f64 = binary_in_place<Multiply, double>;
    t.scale_f64 = scale<double>;
    t.axpy_f64 = axpy<double>;
    t.fma_f64 = fma_kernel<double>;
    t.sum_f64 = sum<double>;
    t.max_f64 = max_value<double>;
    t.min_f64 = min_value<double>;
    t.dot_f64 = dot<double>;
    t.norm_f64 = norm<double>;
    t.squared_distance_f64 = squared_distance<double>;
    t.abs_f64 = unary_in_place<Abs, double>;
    t.negate_f64 = unary_in_place<Negate, double>;
    t.sqrt_f64 = unary_in_place<Sqrt, double>;
    t.exp_f64 = unary_in_place<Exp, double>;
    t.log_f64 = unary_in_place<Log, double>;
    t.relu_f64 = unary_in_place<Relu, double>;
    t.sigmoid_f64 = unary_in_place<Sigmoid, double>;
    t.tanh_f64 = unary_in_place<Tanh, double>;
    t.minimum_f64 = binary_in_place<Minimum, double>;
    t.maximum_f64 = binary_in_place<Maximum, double>;
    t.clamp_f64 = clamp<double>;
    t.fma_f32 = fma_kernel<float>;
    t.add_f32 = binary_in_place<Add, float>;
    t.subtract_f32 = binary_in_place<Subtract, float>;
    t.mul_f32 = binary_in_place<Multiply, float>;
    t.scale_f32 = scale<float>;
    t.axpy_f32 = axpy<float>;
    t.sum_f32 = sum<float>;
    t.max_f32 = max_value<float>;
    t.min_f32 = min_value<float>;
    t.dot_f32 = dot<float>;
    t.norm_f32 = norm<float>;
    t.negate_f32 = unary_in_place<Negate, float>;
    t.sqrt_f32 = unary_in_place<Sqrt, float>;
    t.exp_f32 = unary_in_place<Exp, float>;
    t.log_f32 = unary_in_place<Log, float>;
    t.sigmoid_f32 = unary_in_place<Sigmoid, float>;
    t.tanh_f32 = unary_in_place<Tanh, float>;
    t.abs_f32 = unary_in_place<Abs, float>;
    t.relu_f32 = unary_in_place<Relu, float>;
    t.minimum_f32 = binary_in_place<Minimum, float>;
    t.maximum_f32 = binary_in_place<Maximum, float>;
    t.clamp_f32 = clamp<float>;
    t.squared_distance_f32 = squared_distance<float>;
    t.euclidean_distance_f32 = euclidean_distance_f32;
    t.cosine_distance_f32 = cosine_distance_f32;
    t.gemv_f32 = gemv<float>;
    t.ger_f32 = ger<float>;
    // The 4-lane group holds the float kernels themselves: the element-wise
    // loops already vectorise, and sharing them makes equal results certain.
    t.add_f32_x4 = binary_in_place<Add, float>;
    t.subtract_f32_x4 = binary_in_place<Subtract, float>;
    t.mul_f32_x4 = binary_in_place<Multiply, float>;
    t.scale_f32_x4 = scale<float>;
    t.axpy_f32_x4 = axpy<float>;
    t.fma_f32_x4 = fma_kernel<float>;
    t.sum_f32_x4 = sum<float>;
    t.max_f32_x4 = max_value<float>;
    t.min_f32_x4 = min_value<float>;
    t.dot_f32_x4 = dot<float>;
    t.norm_f32_x4 = norm<float>;
    t.negate_f32_x4 = unary_in_place<Negate, float>;
    t.sqrt_f32_x4 = unary_in_place<Sqrt, float>;
    t.exp_f32_x4 = unary_in_place<Exp, float>;
    t.log_f32_x4 = unary_in_place<Log, float>;
    t.relu_f32_x4 = unary_in_place<Relu, float>;
    t.sigmoid_f32_x4 = unary_in_place<Sigmoid, float>;
    t.tanh_f32_x4 = unary_in_place<Tanh, float>;
    t.abs_f32_x4 = unary_in_place<Abs, float>;
    t.minimum_f32_x4 = binary_in_place<Minimum, float>;
    t.maximum_f32_x4 = binary_in_place<Maximum, float>;
    t.clamp_f32_x4 = clamp<float>;
    t.squared_distance_f32_x4 = squared_distance<float>;
    t.gemv_f32_x4 = gemv<float>;
    t.ger_f32_x4 = ger<float>;
    t.quantize_u8 = quantize_u8;
    t.dequantize_u8 = dequantize_u8;
    t.gemv_f64 = gemv<double>;
    t.ger_f64 = ger<double>;
}

}  // namespace vorta::algorithms
