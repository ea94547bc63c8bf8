#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "algorithms/kernels/vector_kernel_table.hpp"
#include "algorithms/point_checks.hpp"

namespace vorta::algorithms {

inline constexpr std::string_view kEuclideanWord = "euclidean distance";
inline constexpr std::string_view kManhattanWord = "manhattan distance";
inline constexpr std::string_view kCosineWord = "cosine distance";
inline constexpr std::string_view kChebyshevWord = "chebyshev distance";

// Metric bytes as the two computers store them.
inline constexpr std::uint8_t kMetricEuclidean = 0;
inline constexpr std::uint8_t kMetricManhattan = 1;
inline constexpr std::uint8_t kMetricCosine = 2;
inline constexpr std::uint8_t kMetricChebyshev = 3;

// Per-type constants and kernel slots of the per-pair distances.
template <typename T>
struct PairDistanceTraits;

template <>
struct PairDistanceTraits<float> {
    // One 64-byte stack buffer per Manhattan chunk.
    static constexpr std::size_t manhattan_chunk = 16;
    // The float nearest to 1e-10.
    static constexpr float cosine_zero = 1e-10f;
    static BinaryKernel<float> subtract() { return vector_kernels.subtract_f32; }
    static UnaryKernel<float> abs() { return vector_kernels.abs_f32; }
    static ReduceKernel<float> sum() { return vector_kernels.sum_f32; }
    static ReducePairKernel<float> dot() { return vector_kernels.dot_f32; }
    static ReduceKernel<float> norm() { return vector_kernels.norm_f32; }
    static ReducePairKernel<float> squared_distance() { return vector_kernels.squared_distance_f32; }
};

template <>
struct PairDistanceTraits<double> {
    static constexpr std::size_t manhattan_chunk = 8;
    static constexpr double cosine_zero = 1e-10;
    static BinaryKernel<double> subtract() { return vector_kernels.subtract_f64; }
    static UnaryKernel<double> abs() { return vector_kernels.abs_f64; }
    static ReduceKernel<double> sum() { return vector_kernels.sum_f64; }
    static ReducePairKernel<double> dot() { return vector_kernels.dot_f64; }
    static ReduceKernel<double> norm() { return vector_kernels.norm_f64; }
    static ReducePairKernel<double> squared_distance() { return vector_kernels.squared_distance_f64; }
};

// ---- scalar rules (k-nearest neighbours, Chebyshev, fallback) ----
// Plain loops in T: one accumulator from 0, terms in ascending index order.

template <typename T>
inline T euclidean_distance_scalar(const T* a, const T* b, std::size_t dim) {
    T s = T(0);
    for (std::size_t i = 0; i < dim; ++i) {
        const T d = a[i] - b[i];
        s += d * d;
    }
    return check_finite_result(static_cast<T>(std::sqrt(s)), kEuclideanWord);
}

template <typename T>
inline T manhattan_distance_scalar(const T* a, const T* b, std::size_t dim) {
    T s = T(0);
    for (std::size_t i = 0; i < dim; ++i) {
        s += std::fabs(a[i] - b[i]);
    }
    return check_finite_result(s, kManhattanWord);
}

// Every |a[i] - b[i]| is +0, positive or NaN, and a NaN never wins the
// comparison, so the running maximum is the largest non-NaN difference (or 0)
// whatever the visiting order: eight interleaved maxima, merged by the same
// rule, give the bits of the single ascending one.
template <typename T>
inline T chebyshev_distance(const T* a, const T* b, std::size_t dim) {
    constexpr std::size_t lanes = 8;
    T lane_max[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= dim; i += lanes) {
        for (std::size_t l = 0; l < lanes; ++l) {
            const T d = std::fabs(a[i + l] - b[i + l]);
            lane_max[l] = (d > lane_max[l]) ? d : lane_max[l];
        }
    }
    T m = T(0);
    for (; i < dim; ++i) {
        const T d = std::fabs(a[i] - b[i]);
        m = (d > m) ? d : m;
    }
    for (std::size_t l = 0; l < lanes; ++l) {
        m = (lane_max[l] > m) ? lane_max[l] : m;
    }
    return check_finite_result(m, kChebyshevWord);
}

// Neighbour rule: squared norms up to 1e-10 count as zero.
template <typename T>
inline T cosine_distance_scalar(const T* a, const T* b, std::size_t dim) {
    T pa = T(0);
    T pb = T(0);
    T dot = T(0);
    for (std::size_t i = 0; i < dim; ++i) {
        pa += a[i] * a[i];
        pb += b[i] * b[i];
        dot += a[i] * b[i];
    }
    if (!std::isfinite(dot) || !std::isfinite(pa) || !std::isfinite(pb)) [[unlikely]] {
        throw_named_overflow("cosine distance overflowed", "");
    }
    constexpr T e = PairDistanceTraits<T>::cosine_zero;
    const bool a_zero = pa <= e;
    const bool b_zero = pb <= e;
    if (a_zero && b_zero) {
        return T(0);
    }
    if (a_zero || b_zero) {
        return T(1);
    }
    const T q = check_finite_result(static_cast<T>(std::sqrt(pb * pa)), kCosineWord);
    const T c = check_finite_result(dot / q, kCosineWord);
    if (c > T(1)) {
        return T(0);
    }
    if (c < T(-1)) {
        return T(2);
    }
    return T(1) - c;
}

// ---- kernel rules (distance matrices), through the table; unchecked ----

template <typename T>
inline T kernel_euclidean_distance(const T* a, const T* b, std::size_t dim) {
    ensure_vector_kernels();
    return std::sqrt(PairDistanceTraits<T>::squared_distance()(a, b, dim));
}

template <typename T>
inline T kernel_manhattan_distance(const T* a, const T* b, std::size_t dim) {
    using Traits = PairDistanceTraits<T>;
    constexpr std::size_t chunk = Traits::manhattan_chunk;
    static_assert(chunk * sizeof(T) == 64);
    ensure_vector_kernels();
    T total = T(0);
    T buffer[chunk];
    for (std::size_t s = 0; s < dim; s += chunk) {
        const std::size_t c = (dim - s < chunk) ? dim - s : chunk;
        if (c == chunk) {
            std::memcpy(buffer, a + s, sizeof(buffer));
        } else {
            for (std::size_t i = 0; i < c; ++i) buffer[i] = a[s + i];
        }
        Traits::subtract()(buffer, b + s, c);
        Traits::abs()(buffer, c);
        total += Traits::sum()(buffer, c);
    }
    return total;
}

// Matrix rule: only an exactly zero norm is special.
template <typename T>
inline T kernel_cosine_distance(const T* a, const T* b, std::size_t dim) {
    using Traits = PairDistanceTraits<T>;
    ensure_vector_kernels();
    const T dot = Traits::dot()(a, b, dim);
    const T na = Traits::norm()(a, dim);
    const T nb = Traits::norm()(b, dim);
    if (na == T(0) || nb == T(0)) {
        return T(1);
    }
    T c = dot / (nb * na);
    if (c < T(-1)) {
        c = T(-1);
    } else if (c > T(1)) {
        c = T(1);
    }
    return T(1) - c;
}

// Distance-matrix dispatch on the matrix metric byte; unknown bytes fall back
// to the scalar Euclidean rule.
template <typename T>
inline T pair_distance(const T* a, const T* b, std::size_t dim, std::uint8_t metric) {
    switch (metric) {
        case kMetricEuclidean:
            return check_finite_result(kernel_euclidean_distance(a, b, dim), kEuclideanWord);
        case kMetricManhattan:
            return check_finite_result(kernel_manhattan_distance(a, b, dim), kManhattanWord);
        case kMetricCosine:
            return check_finite_result(kernel_cosine_distance(a, b, dim), kCosineWord);
        case kMetricChebyshev:
            return chebyshev_distance(a, b, dim);
        default:
            return euclidean_distance_scalar(a, b, dim);
    }
}

// Neighbour dispatch on the k-NN metric byte; anything but Manhattan and
// cosine is Euclidean.
template <typename T>
inline T knn_pair_distance(const T* a, const T* b, std::size_t dim, std::uint8_t metric) {
    switch (metric) {
        case kMetricManhattan:
            return manhattan_distance_scalar(a, b, dim);
        case kMetricCosine:
            return cosine_distance_scalar(a, b, dim);
        default:
            return euclidean_distance_scalar(a, b, dim);
    }
}

}  // namespace vorta::algorithms
