/*
 * Measures the sums of squared coordinate differences between a row point and each point of a
 * coordinate-major panel, for up to kSumTasks row–panel tasks at once, repeated over `steps`
 * panels that lie `step` doubles apart. Each sum may stop early once every lane has passed
 * bounds.stop. Each task and step gets its sums in `out` and a byte in `open`, whose set bits mark
 * the lanes a later exact test must still decide. pair_sums runs the widest variant the processor
 * supports, and pair_sums_with runs a chosen one.
 */
#include "persistence/rips/radius_graph/all_pairs/pair_sums.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <immintrin.h>


namespace vorta::persistence {

namespace {

// Coordinates between two looks at whether every sum has passed the stop.
constexpr std::size_t kStopCheck = 16;

template <std::size_t VB>
struct DoubleLanes {
    typedef double V __attribute__((vector_size(VB)));
    typedef std::int64_t M __attribute__((vector_size(VB)));
};

// Bits of the lanes of s within (low, high], one overload per register width.
__attribute__((target("avx512f"))) inline unsigned lanes_within(__m512d s, double low, double high) {
    // Ordered compares are false on NaN, so a NaN sum is never settled and stays open.
    return _mm512_cmp_pd_mask(s, _mm512_set1_pd(low), _CMP_GT_OQ) &
           _mm512_cmp_pd_mask(s, _mm512_set1_pd(high), _CMP_LE_OQ);
}
__attribute__((target("avx2"))) inline unsigned lanes_within(__m256d s, double low, double high) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(s, _mm256_set1_pd(low), _CMP_GT_OQ),
                                                                  _mm256_cmp_pd(s, _mm256_set1_pd(high), _CMP_LE_OQ))));
}
inline unsigned lanes_within(__m128d s, double low, double high) {
    return static_cast<unsigned>(
        _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(s, _mm_set1_pd(low)), _mm_cmple_pd(s, _mm_set1_pd(high)))));
}

// Vectors of VB bytes: each instruction-set variant below picks the width
// of its registers.
template <std::size_t VB>
[[gnu::always_inline]] inline void sums_body(const PairSumTask* tasks, std::size_t count, std::size_t dimension,
                                             const SumBounds& bounds, double* out, std::uint8_t* open,
                                             std::size_t steps, std::size_t step) {
    using V = typename DoubleLanes<VB>::V;
    using M = typename DoubleLanes<VB>::M;
    constexpr std::size_t N = VB / sizeof(double);
    constexpr std::size_t G = kPanelPoints / N;
    // A panel row is whole registers.
    static_assert(kPanelPoints % N == 0);
    constexpr std::size_t T = kSumTasks;
    // The terms are squares and never negative, so a partial sum above the stop stays above it to
    // the end.
    const double stop = bounds.stop;
    // Missing tasks repeat the first; their sums are never stored.
    const double* row[T];
    const double* panel[T];
    for (std::size_t t = 0; t < T; ++t) {
        row[t] = tasks[t < count ? t : 0].row;
        panel[t] = tasks[t < count ? t : 0].panel;
    }
    // Each step starts from zeroed sums against the next panel, with the same rows.
    for (std::size_t s_at = 0; s_at < steps; ++s_at) {
        V s[T][G] = {};
        for (std::size_t k = 0; k < dimension;) {
            // The stop is checked every kStopCheck coordinates. With dimension 40, the checks fall
            // after coordinates 16 and 32, and the last 8 coordinates run without a check.
            const std::size_t end = std::min(dimension, k + kStopCheck);
            for (; k < end; ++k) {
#pragma GCC unroll 4
                for (std::size_t t = 0; t < T; ++t) {
                    // A scalar operand stands for all lanes (V{} + x would add 0 first).
                    const double a = row[t][k];
#pragma GCC unroll 8
                    for (std::size_t g = 0; g < G; ++g) {
                        V b;
                        // Lane g*N + l of a panel row is panel point g*N + l at coordinate k.
                        std::memcpy(&b, panel[t] + k * kPanelPoints + g * N, VB);
                        const V d = a - b;
                        s[t][g] += d * d;
                    }
                }
            }
            // Once every coordinate is summed, the sums are final and no stop check is needed.
            if (k == dimension) break;
            // Lanes at or below the stop, or NaN, keep the sums going.
            M going = {};
            // `going` collects all-ones masks from any lane of any slot, padding slots included,
            // whose sum is at or below the stop or is NaN.
            for (std::size_t t = 0; t < T; ++t)
                for (std::size_t g = 0; g < G; ++g) going |= ~(s[t][g] > stop);
            std::int64_t any = 0;
            for (std::size_t l = 0; l < N; ++l) any |= going[l];
            // All lanes are past the stop, so the partial sums already rule out every pair.
            if (any == 0) break;
        }
        for (std::size_t t = 0; t < count; ++t) {
            unsigned settled = 0;
            for (std::size_t g = 0; g < G; ++g) {
                std::memcpy(out + (s_at * T + t) * kPanelPoints + g * N, &s[t][g], VB);
                // A settled lane has a sum in (stop, ceiling], so it is no edge. Sums at or below
                // the stop, above the ceiling or NaN are left open.
                settled |= lanes_within(s[t][g], stop, bounds.ceiling) << (g * N);
            }
            open[s_at * T + t] = static_cast<std::uint8_t>(~settled);
        }
        // Advances every slot, padding slots included, so the copies of task 0 keep reading the
        // same panels as task 0.
        for (std::size_t t = 0; t < T; ++t) panel[t] += step;
    }
}

using SumsFn = void (*)(const PairSumTask*, std::size_t, std::size_t, const SumBounds&, double*, std::uint8_t*,
                        std::size_t, std::size_t);

#define VORTA_SUM_VARIANT(name, attr, VB)                                                                       \
    attr void name(const PairSumTask* tasks, std::size_t count, std::size_t dimension, const SumBounds& bounds, \
                   double* out, std::uint8_t* open, std::size_t steps, std::size_t step) {                      \
        sums_body<VB>(tasks, count, dimension, bounds, out, open, steps, step);                                 \
    }

VORTA_SUM_VARIANT(baseline_sums, , 16)
VORTA_SUM_VARIANT(avx2_sums, __attribute__((target("avx2"))), 32)
VORTA_SUM_VARIANT(avx512_sums, __attribute__((target("avx512f"))), 64)

#undef VORTA_SUM_VARIANT

// Indexed by InstructionSet.
constexpr SumsFn sum_variants[] = {baseline_sums, avx2_sums, avx512_sums};

}  // namespace

void pair_sums(const PairSumTask* tasks, std::size_t count, std::size_t dimension, const SumBounds& bounds, double* out,
               std::uint8_t* open, std::size_t steps, std::size_t step) {
    pair_sums_with(widest_supported(), tasks, count, dimension, bounds, out, open, steps, step);
}

void pair_sums_with(InstructionSet variant, const PairSumTask* tasks, std::size_t count, std::size_t dimension,
                    const SumBounds& bounds, double* out, std::uint8_t* open, std::size_t steps, std::size_t step) {
    // Indexes the table by the InstructionSet value, so the table order must match the enum's
    // order.
    sum_variants[static_cast<std::size_t>(variant)](tasks, count, dimension, bounds, out, open, steps, step);
}

}  // namespace vorta::persistence
