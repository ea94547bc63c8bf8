/*
 * Tests the VectorKernelTable of function pointers: its fixed layout of 81 pointer-size slots, its
 * initialisation, and what every slot computes. init_vector_kernels fills a given table, while
 * ensure_vector_kernels fills the shared vector_kernels and sets vector_kernels_ready, including
 * when many threads make the first call together. Slot results are compared against sequential
 * references in T whose intermediates are forced through volatile, so each product and sum is
 * rounded before the next step. Slots<T> maps one set of operation names to the float or double
 * member pointers, letting the typed tests run unchanged for both types. table() ensures the
 * shared table before every use.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "algorithms/kernels/vector_kernel_table.hpp"
#include "tests/native/support/numeric_test_support.hpp"

using namespace vorta::algorithms;
using vorta::test::random_values;
using vorta::test::random_values_with_specials;
using vorta::test::same_bits;

namespace {

// Calls ensure_vector_kernels on every use, so a test may read the shared table whatever order the
// tests run in.
const VectorKernelTable& table() {
    ensure_vector_kernels();
    return vector_kernels;
}

template <typename T>
constexpr T nan_v = std::numeric_limits<T>::quiet_NaN();

// Lengths cover the empty case, single elements and counts on both sides of 4, 8, 16 and 32, plus
// longer runs of 100 and 257.
const std::size_t kLengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 100, 257};

// Must equal the slot count asserted in the layout test; slot_words copies exactly this many
// words.
constexpr std::size_t kSlotCount = 81;

// Copies the table's raw bytes into pointer-size words, so every slot can be checked for zero and
// two tables can be compared whole; the size static_assert below keeps the memcpy within bounds.
std::array<std::uintptr_t, kSlotCount> slot_words(const VectorKernelTable& t) {
    std::array<std::uintptr_t, kSlotCount> words{};
    std::memcpy(words.data(), &t, sizeof(t));
    return words;
}

}  // namespace

// ---------------------------------------------------------------- layout

TEST(KernelTableLayout, EightyOneSlotsInOrder) {
    // Adding or removing a slot without changing kSlotCount stops compilation here instead of
    // letting slot_words copy the wrong size.
    static_assert(sizeof(VectorKernelTable) == kSlotCount * sizeof(void*));
// clang-format off
#define SLOT(name, index) EXPECT_EQ(offsetof(VectorKernelTable, name), (index) * sizeof(void*)) << #name;
    // Each SLOT checks that a member sits at index * sizeof(void*); with 8-byte pointers, gemv_f64
    // at index 79 must be at offset 632.
    SLOT(copy_bytes, 0) SLOT(fill_bytes, 1) SLOT(add_f64, 2) SLOT(subtract_f64, 3)
    SLOT(mul_f64, 4) SLOT(scale_f64, 5) SLOT(axpy_f64, 6) SLOT(fma_f64, 7) SLOT(sum_f64, 8)
    SLOT(max_f64, 9) SLOT(min_f64, 10) SLOT(dot_f64, 11) SLOT(norm_f64, 12)
    SLOT(squared_distance_f64, 13) SLOT(abs_f64, 14) SLOT(negate_f64, 15) SLOT(sqrt_f64, 16)
    SLOT(exp_f64, 17) SLOT(log_f64, 18) SLOT(relu_f64, 19) SLOT(sigmoid_f64, 20)
    SLOT(tanh_f64, 21) SLOT(minimum_f64, 22) SLOT(maximum_f64, 23) SLOT(clamp_f64, 24)
    SLOT(fma_f32, 25) SLOT(add_f32, 26) SLOT(subtract_f32, 27) SLOT(mul_f32, 28)
    SLOT(scale_f32, 29) SLOT(axpy_f32, 30) SLOT(sum_f32, 31) SLOT(max_f32, 32)
    SLOT(min_f32, 33) SLOT(dot_f32, 34) SLOT(norm_f32, 35) SLOT(negate_f32, 36)
    SLOT(sqrt_f32, 37) SLOT(exp_f32, 38) SLOT(log_f32, 39) SLOT(sigmoid_f32, 40)
    SLOT(tanh_f32, 41) SLOT(abs_f32, 42) SLOT(relu_f32, 43) SLOT(minimum_f32, 44)
    SLOT(maximum_f32, 45) SLOT(clamp_f32, 46) SLOT(squared_distance_f32, 47)
    SLOT(euclidean_distance_f32, 48) SLOT(cosine_distance_f32, 49) SLOT(gemv_f32, 50)
    SLOT(ger_f32, 51) SLOT(add_f32_x4, 52) SLOT(subtract_f32_x4, 53) SLOT(mul_f32_x4, 54)
    SLOT(scale_f32_x4, 55) SLOT(axpy_f32_x4, 56) SLOT(fma_f32_x4, 57) SLOT(sum_f32_x4, 58)
    SLOT(max_f32_x4, 59) SLOT(min_f32_x4, 60) SLOT(dot_f32_x4, 61) SLOT(norm_f32_x4, 62)
    SLOT(negate_f32_x4, 63) SLOT(sqrt_f32_x4, 64) SLOT(exp_f32_x4, 65) SLOT(log_f32_x4, 66)
    SLOT(relu_f32_x4, 67) SLOT(sigmoid_f32_x4, 68) SLOT(tanh_f32_x4, 69) SLOT(abs_f32_x4, 70)
    SLOT(minimum_f32_x4, 71) SLOT(maximum_f32_x4, 72) SLOT(clamp_f32_x4, 73)
    SLOT(squared_distance_f32_x4, 74) SLOT(gemv_f32_x4, 75) SLOT(ger_f32_x4, 76)
    SLOT(quantize_u8, 77) SLOT(dequantize_u8, 78) SLOT(gemv_f64, 79) SLOT(ger_f64, 80)
#undef SLOT
    // clang-format on
}

TEST(KernelTableInit, FillsEverySlotWithTheSharedKernels) {
    // Value-initialised, so a slot that init_vector_kernels leaves unset stays 0 and fails the
    // check below.
    VectorKernelTable local{};
    init_vector_kernels(local);
    const auto filled = slot_words(local);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        EXPECT_NE(filled[i], 0u) << "slot " << i;
    }
    // The shared table must hold the same pointers as a freshly filled local one, so both
    // initialisations choose identical kernels.
    EXPECT_EQ(slot_words(table()), filled);
    EXPECT_EQ(vector_kernels_ready, 1);
}

// Runs in a freshly started copy of the test binary, so this really is the
// process's first use of the table.
TEST(KernelTableInitDeathTest, ConcurrentFirstUseFillsOnce) {
    // The threadsafe style starts the child by re-running the test binary, which gives the
    // untouched table this test needs and copes with the threads the child starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if the table was all zero with ready at 0 beforehand, every thread
    // saw every slot filled, and ready ended at 1; exit 2 means the table started empty but a
    // later check failed, and exit 3 means it was already filled.
    EXPECT_EXIT(
        {
            bool empty_before = vector_kernels_ready == 0;
            for (auto w : slot_words(vector_kernels)) empty_before &= (w == 0);
            constexpr int kThreads = 8;
            std::atomic<int> waiting{kThreads};
            std::atomic<int> complete{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&] {
                    // Spin barrier: each thread counts itself in and busy-waits until all eight
                    // have arrived, so their first calls overlap as closely as possible.
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0) {
                    }
                    ensure_vector_kernels();
                    bool all = true;
                    // Checked right after this thread's own call returns, so even a thread that
                    // lost the race must never see a half-filled table.
                    for (auto w : slot_words(vector_kernels)) all &= (w != 0);
                    if (all) complete.fetch_add(1);
                });
            }
            for (auto& th : threads) th.join();
            const bool ok = empty_before && complete.load() == kThreads && vector_kernels_ready == 1;
            std::exit(ok ? 0 : (empty_before ? 2 : 3));
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- per-type slots

template <typename T>
struct Slots;

// Maps each generic operation name to its double slot so a typed test can write (table().*S::add)
// for either type.
template <>
struct Slots<double> {
    static constexpr auto add = &VectorKernelTable::add_f64;
    static constexpr auto subtract = &VectorKernelTable::subtract_f64;
    static constexpr auto mul = &VectorKernelTable::mul_f64;
    static constexpr auto minimum = &VectorKernelTable::minimum_f64;
    static constexpr auto maximum = &VectorKernelTable::maximum_f64;
    static constexpr auto scale = &VectorKernelTable::scale_f64;
    static constexpr auto axpy = &VectorKernelTable::axpy_f64;
    static constexpr auto fma = &VectorKernelTable::fma_f64;
    static constexpr auto sum = &VectorKernelTable::sum_f64;
    static constexpr auto max = &VectorKernelTable::max_f64;
    static constexpr auto min = &VectorKernelTable::min_f64;
    static constexpr auto dot = &VectorKernelTable::dot_f64;
    static constexpr auto norm = &VectorKernelTable::norm_f64;
    static constexpr auto squared_distance = &VectorKernelTable::squared_distance_f64;
    static constexpr auto abs = &VectorKernelTable::abs_f64;
    static constexpr auto negate = &VectorKernelTable::negate_f64;
    static constexpr auto sqrt = &VectorKernelTable::sqrt_f64;
    static constexpr auto exp = &VectorKernelTable::exp_f64;
    static constexpr auto log = &VectorKernelTable::log_f64;
    static constexpr auto relu = &VectorKernelTable::relu_f64;
    static constexpr auto sigmoid = &VectorKernelTable::sigmoid_f64;
    static constexpr auto tanh = &VectorKernelTable::tanh_f64;
    static constexpr auto clamp = &VectorKernelTable::clamp_f64;
    static constexpr auto gemv = &VectorKernelTable::gemv_f64;
    static constexpr auto ger = &VectorKernelTable::ger_f64;
};

// Names the plain f32 slots only; the _x4 slots are compared against these in a separate test.
template <>
struct Slots<float> {
    static constexpr auto add = &VectorKernelTable::add_f32;
    static constexpr auto subtract = &VectorKernelTable::subtract_f32;
    static constexpr auto mul = &VectorKernelTable::mul_f32;
    static constexpr auto minimum = &VectorKernelTable::minimum_f32;
    static constexpr auto maximum = &VectorKernelTable::maximum_f32;
    static constexpr auto scale = &VectorKernelTable::scale_f32;
    static constexpr auto axpy = &VectorKernelTable::axpy_f32;
    static constexpr auto fma = &VectorKernelTable::fma_f32;
    static constexpr auto sum = &VectorKernelTable::sum_f32;
    static constexpr auto max = &VectorKernelTable::max_f32;
    static constexpr auto min = &VectorKernelTable::min_f32;
    static constexpr auto dot = &VectorKernelTable::dot_f32;
    static constexpr auto norm = &VectorKernelTable::norm_f32;
    static constexpr auto squared_distance = &VectorKernelTable::squared_distance_f32;
    static constexpr auto abs = &VectorKernelTable::abs_f32;
    static constexpr auto negate = &VectorKernelTable::negate_f32;
    static constexpr auto sqrt = &VectorKernelTable::sqrt_f32;
    static constexpr auto exp = &VectorKernelTable::exp_f32;
    static constexpr auto log = &VectorKernelTable::log_f32;
    static constexpr auto relu = &VectorKernelTable::relu_f32;
    static constexpr auto sigmoid = &VectorKernelTable::sigmoid_f32;
    static constexpr auto tanh = &VectorKernelTable::tanh_f32;
    static constexpr auto clamp = &VectorKernelTable::clamp_f32;
    static constexpr auto gemv = &VectorKernelTable::gemv_f32;
    static constexpr auto ger = &VectorKernelTable::ger_f32;
};

template <typename T>
class KernelSlots : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KernelSlots, ElementTypes);

// Sequential references, one operation per statement in T. `volatile` keeps
// every intermediate a rounded T and stops the compiler from reshaping them.
template <typename T, typename Op>
std::vector<T> reference_binary(std::vector<T> a, const std::vector<T>& b, Op op) {
    // a arrives by value, so the caller's vector stays untouched and the results are written into
    // the copy that is returned.
    for (std::size_t i = 0; i < a.size(); ++i) {
        volatile T r = op(a[i], b[i]);
        a[i] = r;
    }
    return a;
}

template <typename T, typename Term>
T reference_sum(std::size_t n, Term term) {
    volatile T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) {
        volatile T t = term(i);
        acc = acc + t;
    }
    return acc;
}

TYPED_TEST(KernelSlots, ElementWiseMatchSequentialReference) {
    using T = TypeParam;
    using S = Slots<T>;
    // Pairs a member-pointer slot with its scalar reference and a label for failure messages.
    struct Case {
        BinaryKernel<T> VectorKernelTable::*slot;
        T (*op)(T, T);
        const char* name;
    };
    const Case cases[] = {
        {S::add, [](T x, T y) { return T(x + y); }, "add"},
        {S::subtract, [](T x, T y) { return T(x - y); }, "subtract"},
        {S::mul, [](T x, T y) { return T(x * y); }, "mul"},
        {S::minimum, [](T x, T y) { return x < y ? x : y; }, "minimum"},
        {S::maximum, [](T x, T y) { return x > y ? x : y; }, "maximum"},
    };
    for (const auto& c : cases) {
        for (std::size_t n : kLengths) {
            // n + 1 values are generated so that skipping the first still leaves n; seeds change
            // with n and operand, so each length and input gets fresh data.
            const auto a = random_values_with_specials<T>(n + 1, 11 + n);
            const auto b = random_values_with_specials<T>(n + 1, 97 + n);
            // Offset by one element: unaligned operands are allowed.
            std::vector<T> got(a.begin() + 1, a.end());
            (table().*c.slot)(got.data(), b.data() + 1, n);
            const auto want =
                reference_binary(std::vector<T>(a.begin() + 1, a.end()), std::vector<T>(b.begin() + 1, b.end()), c.op);
            EXPECT_TRUE(same_bits(got, want)) << c.name << " n=" << n;
        }
    }
}

// The kernels must walk i upwards and finish each element before reading the next, even when the
// operands overlap.
TYPED_TEST(KernelSlots, OverlappingOperandsFollowAscendingOrder) {
    using T = TypeParam;
    const std::size_t n = 40;
    const auto base = random_values<T>(n + 1, 5);
    // b one element behind a: every a[i] adds the already updated a[i - 1].
    std::vector<T> got = base;
    (table().*Slots<T>::add)(got.data() + 1, got.data(), n);
    std::vector<T> want = base;
    // With base 1, 2, 3 this gives 1, 3, 6: a running prefix sum, because each b[i] is the a
    // element written one step earlier.
    for (std::size_t i = 1; i <= n; ++i) want[i] = want[i] + want[i - 1];
    EXPECT_TRUE(same_bits(got, want));
    // b one element ahead: each a[i] reads the not yet updated a[i + 1].
    got = base;
    (table().*Slots<T>::subtract)(got.data(), got.data() + 1, n);
    want = base;
    // Ascending order means a[i] is written only after a[i + 1] has been read, so every result
    // uses the original neighbour.
    for (std::size_t i = 0; i < n; ++i) want[i] = want[i] - want[i + 1];
    EXPECT_TRUE(same_bits(got, want));
}

TYPED_TEST(KernelSlots, UnaryMatchSequentialReference) {
    using T = TypeParam;
    using S = Slots<T>;
    struct Case {
        UnaryKernel<T> VectorKernelTable::*slot;
        T (*op)(T);
        const char* name;
    };
    const Case cases[] = {
        {S::abs, [](T x) { return std::fabs(x); }, "abs"},
        {S::negate, [](T x) { return T(-x); }, "negate"},
        {S::sqrt, [](T x) { return std::sqrt(x); }, "sqrt"},
        {S::exp, [](T x) { return std::exp(x); }, "exp"},
        {S::log, [](T x) { return std::log(x); }, "log"},
        {S::tanh, [](T x) { return std::tanh(x); }, "tanh"},
        {S::relu, [](T x) { return x < T(0) ? T(0) : x; }, "relu"},
        {S::sigmoid,
         [](T x) {
             // Sigmoid is checked against exactly 1 / (exp(-x) + 1) with exp and the add each
             // rounded to T; any other formula would differ in some bits.
             volatile T e = std::exp(-x);
             volatile T d = e + T(1);
             return T(T(1) / d);
         },
         "sigmoid"},
    };
    for (const auto& c : cases) {
        for (std::size_t n : kLengths) {
            // The exp, log, sqrt and tanh references are the standard library functions in T, so
            // those slots must give the same bits, special values included.
            const auto a = random_values_with_specials<T>(n, 23 + n);
            std::vector<T> got = a;
            (table().*c.slot)(got.data(), n);
            std::vector<T> want = a;
            for (auto& x : want) x = c.op(x);
            EXPECT_TRUE(same_bits(got, want)) << c.name << " n=" << n;
        }
    }
}

TYPED_TEST(KernelSlots, SignBitKernelsAndRectifierOnSpecialValues) {
    using T = TypeParam;
    // Inputs are -0, +0, a NaN, the same NaN with its sign flipped, and -2.
    std::vector<T> v = {-T(0), T(0), nan_v<T>, -nan_v<T>, T(-2)};
    auto abs_v = v;
    (table().*Slots<T>::abs)(abs_v.data(), abs_v.size());
    // abs clears the sign bit of every input, including -0 and the negative NaN.
    for (T x : abs_v) EXPECT_FALSE(std::signbit(x));
    auto neg_v = v;
    (table().*Slots<T>::negate)(neg_v.data(), neg_v.size());
    // negate flips the sign bit of every element, zeros and NaNs included.
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NE(std::signbit(neg_v[i]), std::signbit(v[i]));
    auto relu_v = v;
    (table().*Slots<T>::relu)(relu_v.data(), relu_v.size());
    // -0 < 0 is false, so relu keeps -0; NaN also fails the test and passes through; -2 becomes
    // +0.
    EXPECT_TRUE(same_bits(relu_v[0], -T(0)));
    EXPECT_TRUE(std::isnan(relu_v[2]) && std::isnan(relu_v[3]));
    EXPECT_TRUE(same_bits(relu_v[4], T(0)));
}

TYPED_TEST(KernelSlots, ScaleAxpyFmaClamp) {
    using T = TypeParam;
    using S = Slots<T>;
    for (std::size_t n : kLengths) {
        const auto x = random_values_with_specials<T>(n, 31 + n);
        const auto y = random_values_with_specials<T>(n, 37 + n);
        const auto z = random_values_with_specials<T>(n, 41 + n);
        // 0.3 is not exact in binary, so every product with it has to round.
        const T alpha = T(0.3);

        auto got = x;
        (table().*S::scale)(got.data(), alpha, n);
        auto want = x;
        for (auto& e : want) e = alpha * e;
        EXPECT_TRUE(same_bits(got, want)) << "scale n=" << n;

        got = y;
        (table().*S::axpy)(alpha, x.data(), got.data(), n);
        want = y;
        for (std::size_t i = 0; i < n; ++i) {
            // axpy rounds alpha * x[i] on its own and then adds it to y[i].
            volatile T p = alpha * x[i];
            want[i] = p + want[i];
        }
        EXPECT_TRUE(same_bits(got, want)) << "axpy n=" << n;

        got = z;
        (table().*S::fma)(x.data(), y.data(), got.data(), n);
        want = z;
        for (std::size_t i = 0; i < n; ++i) {
            // The fma slot rounds x[i] * y[i] before adding z[i], just like axpy.
            volatile T p = x[i] * y[i];
            want[i] = p + want[i];
        }
        EXPECT_TRUE(same_bits(got, want)) << "fma n=" << n;

        got = x;
        (table().*S::clamp)(got.data(), T(-0.5), T(0.25), n);
        want = x;
        for (auto& e : want) {
            // The lower bound is applied before the upper, and NaN fails both comparisons, so a
            // NaN element stays NaN.
            if (T(-0.5) > e) e = T(-0.5);
            if (T(0.25) < e) e = T(0.25);
        }
        EXPECT_TRUE(same_bits(got, want)) << "clamp n=" << n;
    }
    // The product is rounded before the add: no fused multiply-add.
    const T e = std::numeric_limits<T>::epsilon();
    // (1 + e)(1 - e) = 1 - e^2, which rounds to 1 in T, so the rounded product plus -1 gives
    // exactly 0.
    const T p = T(1) + e;
    const T q = T(1) - e;
    T r = T(-1);
    (table().*S::fma)(&p, &q, &r, 1);
    EXPECT_EQ(r, T(0)) << "fused would give -eps^2";

    // Clamping to [0, 1]: 2 goes to 1, -1 to 0, NaN stays NaN and 0.5 is unchanged.
    std::vector<T> c = {T(2), T(-1), nan_v<T>, T(0.5)};
    (table().*S::clamp)(c.data(), T(0), T(1), c.size());
    EXPECT_EQ(c[0], T(1));
    EXPECT_EQ(c[1], T(0));
    EXPECT_TRUE(std::isnan(c[2]));
    EXPECT_EQ(c[3], T(0.5));
    std::vector<T> inverted = {T(-3), T(0), T(3)};
    (table().*S::clamp)(inverted.data(), T(1), T(-1), inverted.size());
    // With inverted bounds the upper bound wins: -3 goes to 1 and then to -1, 0 goes to 1 and then
    // to -1, and 3 goes to -1.
    for (T v : inverted) EXPECT_EQ(v, T(-1));
}

TYPED_TEST(KernelSlots, ReductionsAreOneSequentialAccumulatorInT) {
    using T = TypeParam;
    using S = Slots<T>;
    for (std::size_t n : kLengths) {
        const auto a = random_values<T>(n, 51 + n);
        const auto b = random_values<T>(n, 53 + n);
        const T* pa = a.data();
        const T* pb = b.data();
        // sum must equal one accumulator fed in index order, bit for bit.
        EXPECT_TRUE(same_bits((table().*S::sum)(pa, n), reference_sum<T>(n, [&](std::size_t i) { return pa[i]; })))
            << "sum n=" << n;
        EXPECT_TRUE(same_bits((table().*S::dot)(pa, pb, n),
                              reference_sum<T>(n, [&](std::size_t i) { return T(pa[i] * pb[i]); })))
            << "dot n=" << n;
        // norm takes one square root, of the sequential sum of rounded squares.
        EXPECT_TRUE(same_bits((table().*S::norm)(pa, n),
                              std::sqrt(reference_sum<T>(n, [&](std::size_t i) { return T(pa[i] * pa[i]); }))))
            << "norm n=" << n;
        const auto squared_difference = [&](std::size_t i) {
            // The difference is rounded to T before it is squared.
            volatile T d = pa[i] - pb[i];
            return T(d * d);
        };
        EXPECT_TRUE(same_bits((table().*S::squared_distance)(pa, pb, n), reference_sum<T>(n, squared_difference)))
            << "squared distance n=" << n;
    }
    // The data tell orders apart: two interleaved accumulators, as a
    // vectorised reduction would use, give other bits on some lengths.
    int reordered_differs = 0;
    for (std::size_t n : kLengths) {
        const auto a = random_values<T>(n, 51 + n);
        // Even indices go to lane 0 and odd indices to lane 1, and the lanes are added once at the
        // end.
        volatile T lane[2] = {T(0), T(0)};
        for (std::size_t i = 0; i < n; ++i) {
            const T next = lane[i % 2] + a[i];
            lane[i % 2] = next;
        }
        reordered_differs += !same_bits(T(lane[0] + lane[1]), (table().*S::sum)(a.data(), n));
    }
    // At least one length must differ, or these data could not tell a single accumulator from a
    // two-lane one.
    EXPECT_GT(reordered_differs, 0);
    // n = 0: every sum-type reduction and max/min give 0.
    const T one = T(1);
    // With n = 0 no element is read, so a single valid address is enough; every reduction returns
    // 0, including max and min, which have no element to give back.
    EXPECT_EQ((table().*S::sum)(&one, 0), T(0));
    EXPECT_EQ((table().*S::dot)(&one, &one, 0), T(0));
    EXPECT_EQ((table().*S::norm)(&one, 0), T(0));
    EXPECT_EQ((table().*S::squared_distance)(&one, &one, 0), T(0));
    EXPECT_EQ((table().*S::max)(&one, 0), T(0));
    EXPECT_EQ((table().*S::min)(&one, 0), T(0));
}

TEST(KernelSlotsFloat, NeverWidenedToDouble) {
    const auto& t = table();
    const float cancel[] = {1e8f, 1.0f, -1e8f};
    EXPECT_EQ(t.sum_f32(cancel, 3), 0.0f) << "1e8 + 1 rounds back to 1e8 in float";
    // 4097^2 = 16785409 needs 25 bits: float rounds each product, double would not.
    const float a[] = {4097.0f, 4097.0f, 1.0f};
    const float zero[] = {0.0f, 0.0f, 0.0f};
    // In float, 4097^2 rounds to 16785408; twice that is 33570816, where the spacing is 4, so the
    // final + 1 is lost too.
    const float sq = t.squared_distance_f32(a, zero, 3);
    // 33570819, exact in double, which the float result must not reach.
    const double wide = 4097.0 * 4097.0 * 2 + 1;
    EXPECT_EQ(sq, 16785408.0f * 2.0f);
    EXPECT_NE(static_cast<double>(sq), wide);
    // dot of a with itself forms the same rounded products in the same order, so it must match the
    // squared distance from zero.
    EXPECT_EQ(t.dot_f32(a, a, 3), sq);
}

TYPED_TEST(KernelSlots, MaxAndMinKeepTheFirstNaNOnly) {
    using T = TypeParam;
    using S = Slots<T>;
    // A NaN in first place is kept, because no later comparison against it is true; a NaN later is
    // skipped, because comparing against it is false.
    const T nan_first[] = {nan_v<T>, T(1), T(2)};
    const T nan_later[] = {T(1), nan_v<T>, T(2)};
    EXPECT_TRUE(std::isnan((table().*S::max)(nan_first, 3)));
    EXPECT_EQ((table().*S::max)(nan_later, 3), T(2));
    EXPECT_TRUE(std::isnan((table().*S::min)(nan_first, 3)));
    EXPECT_EQ((table().*S::min)(nan_later, 3), T(1));
    // Ties keep the earlier element, so the sign of a zero is the first one's.
    const T zeros[] = {-T(0), T(0)};
    // +0 > -0 is false, so the -0 in first place survives.
    EXPECT_TRUE(std::signbit((table().*S::max)(zeros, 2)));
    const auto r = random_values<T>(33, 3);
    // The reference starts from r[0] and uses the same strict comparisons the slots must follow.
    T mx = r[0];
    T mn = r[0];
    for (T v : r) {
        mx = v > mx ? v : mx;
        mn = v < mn ? v : mn;
    }
    EXPECT_EQ((table().*S::max)(r.data(), r.size()), mx);
    EXPECT_EQ((table().*S::min)(r.data(), r.size()), mn);
}

TYPED_TEST(KernelSlots, GemvAndGerMatchTheirDefinitions) {
    using T = TypeParam;
    using S = Slots<T>;
    // Zero rows or zero columns are included, so empty matrices and empty vectors are exercised.
    for (std::size_t rows : {0u, 1u, 4u, 7u, 9u}) {
        for (std::size_t cols : {0u, 1u, 9u, 20u}) {
            const auto A = random_values<T>(rows * cols, 61 + rows + cols);
            const auto x = random_values<T>(cols, 67 + cols);
            const auto y0 = random_values<T>(rows, 71 + rows);
            // beta = 1 skips the multiply on y; any other beta scales y first, and a NaN beta
            // turns every row into NaN.
            for (T beta : {T(1), T(0.5), nan_v<T>}) {
                const T alpha = T(-1.75);
                auto got = y0;
                (table().*S::gemv)(alpha, A.data(), x.data(), beta, got.data(), rows, cols);
                auto want = y0;
                for (std::size_t i = 0; i < rows; ++i) {
                    if (!(beta == T(1))) want[i] = beta * want[i];
                    // Row i's dot product is accumulated from column 0 upwards, then multiplied by
                    // alpha as s * alpha and rounded before it is added to y.
                    const T s = reference_sum<T>(cols, [&](std::size_t j) { return T(A[i * cols + j] * x[j]); });
                    volatile T p = s * alpha;
                    want[i] = p + want[i];
                }
                EXPECT_TRUE(same_bits(got, want)) << rows << "x" << cols << " beta=" << beta;
            }
            const auto yv = random_values<T>(cols, 73 + cols);
            auto got = A;
            (table().*S::ger)(T(0.7), y0.data(), yv.data(), got.data(), rows, cols);
            auto want = A;
            for (std::size_t i = 0; i < rows; ++i) {
                // alpha * y0[i] is rounded once per row, then each product with yv[j] is rounded
                // before it is added to the matrix cell.
                volatile T ax = T(0.7) * y0[i];
                for (std::size_t j = 0; j < cols; ++j) {
                    volatile T p = ax * yv[j];
                    want[i * cols + j] = p + want[i * cols + j];
                }
            }
            EXPECT_TRUE(same_bits(got, want)) << "ger " << rows << "x" << cols;
        }
    }
    // cols = 0 with a finite alpha applies only the beta scaling.
    T y[] = {T(2), T(-4)};
    (table().*S::gemv)(T(3), nullptr, nullptr, T(0.5), y, 2, 0);
    EXPECT_EQ(y[0], T(1));
    EXPECT_EQ(y[1], T(-2));
}

// ---------------------------------------------------------------- float-only slots

TEST(KernelSlotsFloat, EuclideanAndCosineDistance) {
    const auto& t = table();
    for (std::size_t n : kLengths) {
        const auto a = random_values<float>(n, 81 + n);
        const auto b = random_values<float>(n, 83 + n);
        // The Euclidean slot must be exactly the square root of the squared-distance slot's
        // result.
        EXPECT_TRUE(same_bits(t.euclidean_distance_f32(a.data(), b.data(), n),
                              std::sqrt(t.squared_distance_f32(a.data(), b.data(), n))));
        const float got = t.cosine_distance_f32(a.data(), b.data(), n);
        // An empty pair has cosine distance 1.
        if (n == 0) {
            EXPECT_EQ(got, 1.0f);
            continue;
        }
        const float na = t.norm_f32(a.data(), n);
        const float nb = t.norm_f32(b.data(), n);
        // The norms are multiplied as nb * na and rounded; the quotient is clamped to [-1, 1],
        // which keeps the distance 1 - c within [0, 2] despite rounding.
        volatile float q = nb * na;
        float c = t.dot_f32(a.data(), b.data(), n) / q;
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        EXPECT_TRUE(same_bits(got, 1.0f - c)) << n;
        EXPECT_GE(got, 0.0f);
        EXPECT_LE(got, 2.0f);
        EXPECT_GE(t.cosine_distance_f32(a.data(), a.data(), n), 0.0f);
    }
    const float ones[] = {1.0f, 1.0f};
    const float minus[] = {-1.0f, -1.0f};
    const float zero[] = {0.0f, 0.0f};
    // Equal directions give 0 and opposite ones give 2; an all-zero vector in either position
    // gives 1, the same as n = 0.
    EXPECT_EQ(t.cosine_distance_f32(ones, ones, 2), 0.0f);
    EXPECT_EQ(t.cosine_distance_f32(ones, minus, 2), 2.0f);
    EXPECT_EQ(t.cosine_distance_f32(ones, zero, 2), 1.0f);
    EXPECT_EQ(t.cosine_distance_f32(zero, minus, 2), 1.0f);
}

// Every _x4 slot must give the same bits as its plain f32 counterpart on the same inputs, special
// values included.
TEST(KernelSlotsFloat, FourLaneGroupMatchesFloatGroup) {
    const auto& t = table();
    for (std::size_t n : kLengths) {
        const auto a = random_values_with_specials<float>(n, 91 + n);
        const auto b = random_values_with_specials<float>(n, 93 + n);
        auto binary = [&](BinaryKernel<float> x4, BinaryKernel<float> f) {
            // Each kernel works on its own copy of a, so both see the same starting values.
            auto p = a, q = a;
            x4(p.data(), b.data(), n);
            f(q.data(), b.data(), n);
            return same_bits(p, q);
        };
        auto unary = [&](UnaryKernel<float> x4, UnaryKernel<float> f) {
            auto p = a, q = a;
            x4(p.data(), n);
            f(q.data(), n);
            return same_bits(p, q);
        };
        EXPECT_TRUE(binary(t.add_f32_x4, t.add_f32));
        EXPECT_TRUE(binary(t.subtract_f32_x4, t.subtract_f32));
        EXPECT_TRUE(binary(t.mul_f32_x4, t.mul_f32));
        EXPECT_TRUE(binary(t.minimum_f32_x4, t.minimum_f32));
        EXPECT_TRUE(binary(t.maximum_f32_x4, t.maximum_f32));
        EXPECT_TRUE(unary(t.negate_f32_x4, t.negate_f32));
        EXPECT_TRUE(unary(t.sqrt_f32_x4, t.sqrt_f32));
        EXPECT_TRUE(unary(t.exp_f32_x4, t.exp_f32));
        EXPECT_TRUE(unary(t.log_f32_x4, t.log_f32));
        EXPECT_TRUE(unary(t.relu_f32_x4, t.relu_f32));
        EXPECT_TRUE(unary(t.sigmoid_f32_x4, t.sigmoid_f32));
        EXPECT_TRUE(unary(t.tanh_f32_x4, t.tanh_f32));
        EXPECT_TRUE(unary(t.abs_f32_x4, t.abs_f32));
        {
            auto p = a, q = a;
            // A scale factor of -0 and a lower clamp bound of -0 check that zero signs come out
            // the same in both groups.
            t.scale_f32_x4(p.data(), -0.0f, n);
            t.scale_f32(q.data(), -0.0f, n);
            EXPECT_TRUE(same_bits(p, q));
            p = a, q = a;
            t.clamp_f32_x4(p.data(), -0.0f, 0.5f, n);
            t.clamp_f32(q.data(), -0.0f, 0.5f, n);
            EXPECT_TRUE(same_bits(p, q));
            p = b, q = b;
            t.axpy_f32_x4(1.5f, a.data(), p.data(), n);
            t.axpy_f32(1.5f, a.data(), q.data(), n);
            EXPECT_TRUE(same_bits(p, q));
            p = b, q = b;
            t.fma_f32_x4(a.data(), a.data(), p.data(), n);
            t.fma_f32(a.data(), a.data(), q.data(), n);
            EXPECT_TRUE(same_bits(p, q));
        }
        EXPECT_TRUE(same_bits(t.sum_f32_x4(a.data(), n), t.sum_f32(a.data(), n)));
        EXPECT_TRUE(same_bits(t.max_f32_x4(a.data(), n), t.max_f32(a.data(), n)));
        EXPECT_TRUE(same_bits(t.min_f32_x4(a.data(), n), t.min_f32(a.data(), n)));
        EXPECT_TRUE(same_bits(t.dot_f32_x4(a.data(), b.data(), n), t.dot_f32(a.data(), b.data(), n)));
        EXPECT_TRUE(same_bits(t.norm_f32_x4(a.data(), n), t.norm_f32(a.data(), n)));
        EXPECT_TRUE(
            same_bits(t.squared_distance_f32_x4(a.data(), b.data(), n), t.squared_distance_f32(a.data(), b.data(), n)));
    }
    const auto A = random_values<float>(4 * 7, 7);
    const auto x = random_values<float>(7, 8);
    const auto y = random_values<float>(4, 9);
    auto p = y, q = y;
    // gemv and ger are compared on a single 4 × 7 shape.
    t.gemv_f32_x4(0.5f, A.data(), x.data(), 2.0f, p.data(), 4, 7);
    t.gemv_f32(0.5f, A.data(), x.data(), 2.0f, q.data(), 4, 7);
    EXPECT_TRUE(same_bits(p, q));
    auto P = A, Q = A;
    t.ger_f32_x4(-3.0f, y.data(), x.data(), P.data(), 4, 7);
    t.ger_f32(-3.0f, y.data(), x.data(), Q.data(), 4, 7);
    EXPECT_TRUE(same_bits(P, Q));
}

TEST(KernelSlotsFloat, QuantizeRoundsHalfUpAndDequantizeUsesTheReciprocal) {
    const auto& t = table();
    const float inf = std::numeric_limits<float>::infinity();
    const float src[] = {-3.0f, 0.0f, 0.5f, 1.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    std::uint8_t q[8] = {};
    // Codes are x * top + 0.5 truncated and clamped to [0, top], where the third argument 8 gives
    // top 255: 0.5 → 128, 7 and +inf → 255, while -3, NaN and -inf → 0.
    t.quantize_u8(src, 8, 8, q);
    const std::uint8_t want[] = {0, 0, 128, 255, 255, 0, 255, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], want[i]) << i;
    std::uint8_t q3[3] = {};
    const float third[] = {0.5f, 0.99f, 0.0715f};
    // Here the third argument 3 gives top 7.
    t.quantize_u8(third, 3, 3, q3);
    EXPECT_EQ(q3[0], 4);  // 0.5 * 7 + 0.5 = 4
    // 0.99 * 7 + 0.5 = 7.43, which truncates to 7.
    EXPECT_EQ(q3[1], 7);
    EXPECT_EQ(q3[2], 1);  // 0.5005 + 0.5 truncates to 1
    const std::uint8_t codes[] = {0, 1, 128, 255};
    float back[4] = {};
    t.dequantize_u8(codes, 4, 8, back);
    // Dequantizing multiplies each code by the rounded reciprocal 1/255 instead of dividing, so
    // code 128 must equal exactly 128 * s.
    const float s = 1.0f / 255.0f;
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_EQ(back[1], s);
    EXPECT_EQ(back[2], 128.0f * s);
    EXPECT_EQ(back[3], 1.0f);
}

// ---------------------------------------------------------------- byte slots

TEST(KernelSlotsBytes, CopyAndFill) {
    const auto& t = table();
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        // dst starts as 0xEE, so any byte left unwritten would show up in the comparison.
        std::vector<unsigned char> src(n), dst(n, 0xEE);
        for (std::size_t i = 0; i < n; ++i) src[i] = static_cast<unsigned char>(i * 37 + 1);
        t.copy_bytes(dst.data(), src.data(), n);
        EXPECT_EQ(dst, src) << n;
    }
    // Overlapping ranges are copied forward byte by byte: moving a range one
    // byte up repeats its first byte.
    for (std::size_t n : {8u, 40u}) {
        std::vector<unsigned char> buf(n + 1);
        for (std::size_t i = 0; i <= n; ++i) buf[i] = static_cast<unsigned char>(i + 1);
        // Copying one byte up reads each byte right after it was written, so every byte ends up 1.
        t.copy_bytes(buf.data() + 1, buf.data(), n);
        for (std::size_t i = 0; i <= n; ++i) EXPECT_EQ(buf[i], 1) << n << " @" << i;
        for (std::size_t i = 0; i <= n; ++i) buf[i] = static_cast<unsigned char>(i + 1);
        // Copying one byte down reads each source byte before it is overwritten, so buf[i] becomes
        // i + 2.
        t.copy_bytes(buf.data(), buf.data() + 1, n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], i + 2) << n << " @" << i;
    }
    std::vector<unsigned char> f(20, 7);
    // Only the low byte of 0x1AB is stored, and exactly 19 bytes are written, so f[19] keeps its
    // 7.
    t.fill_bytes(f.data(), 0x1AB, 19);
    for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(f[i], 0xAB);
    EXPECT_EQ(f[19], 7);
    // Null pointers with a length of zero must be accepted.
    t.fill_bytes(nullptr, 0, 0);
    t.copy_bytes(nullptr, nullptr, 0);
}
