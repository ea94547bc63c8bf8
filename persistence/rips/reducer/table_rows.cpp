/*
 * Computes, a block of eight table slots at a time, the lane-wise maximum of several table rows
 * raised to a floor, and searches those maxima backward for the last slot below a bound. Each
 * operation is written once as a template over a block type and instantiated for SSE2, AVX2 and
 * AVX-512. variants() picks one set of function pointers from the widest instruction set the
 * processor supports, and the public functions call through it. Every load and store covers a
 * whole block, so rows and outputs must be padded to whole blocks.
 */
#include "persistence/rips/reducer/table_rows.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core_common/instruction_sets.hpp"

namespace vorta::persistence {

namespace {

// Starting value for minima, so a search that folds in no slot leaves least at +infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One block of kTableBlock lanes in the registers of an instruction set:
// load the floor, take the maximum with a row, and the lanes below a bound,
// and the least lane. Maxima of doubles are exact, so every set gives the
// same lanes.
struct Sse2Block {
    // Eight doubles as four two-lane registers: lane i is element i % 2 of v[i / 2].
    __m128d v[4];
    static Sse2Block splat(double x) {
        const __m128d s = _mm_set1_pd(x);
        return {{s, s, s, s}};
    }
    void max_with(const double* row) {
        for (int i = 0; i < 4; ++i) v[i] = _mm_max_pd(v[i], _mm_loadu_pd(row + 2 * i));
    }
    void store(double* out) const {
        for (int i = 0; i < 4; ++i) _mm_storeu_pd(out + 2 * i, v[i]);
    }
    // Bit i of the mask is set when lane i is below bound; the ordered compare leaves a NaN lane
    // clear.
    unsigned below(double bound) const {
        const __m128d b = _mm_set1_pd(bound);
        unsigned mask = 0;
        for (int i = 0; i < 4; ++i) mask |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(v[i], b))) << (2 * i);
        return mask;
    }
    void min_into(Sse2Block& least) const {
        for (int i = 0; i < 4; ++i) least.v[i] = _mm_min_pd(least.v[i], v[i]);
    }
    // Reduces the lanes through memory; a search calls it at most once.
    double least() const {
        alignas(16) double lanes[kTableBlock];
        store(lanes);
        return *std::min_element(lanes, lanes + kTableBlock);
    }
};

struct Avx2Block {
    // Eight doubles as two four-lane registers, lanes 0..3 in v[0] and 4..7 in v[1].
    __m256d v[2];
    __attribute__((target("avx2"))) static Avx2Block splat(double x) {
        const __m256d s = _mm256_set1_pd(x);
        return {{s, s}};
    }
    __attribute__((target("avx2"))) void max_with(const double* row) {
        v[0] = _mm256_max_pd(v[0], _mm256_loadu_pd(row));
        v[1] = _mm256_max_pd(v[1], _mm256_loadu_pd(row + 4));
    }
    __attribute__((target("avx2"))) void store(double* out) const {
        _mm256_storeu_pd(out, v[0]);
        _mm256_storeu_pd(out + 4, v[1]);
    }
    __attribute__((target("avx2"))) unsigned below(double bound) const {
        const __m256d b = _mm256_set1_pd(bound);
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v[0], b, _CMP_LT_OQ))) |
               static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v[1], b, _CMP_LT_OQ))) << 4;
    }
    __attribute__((target("avx2"))) void min_into(Avx2Block& least) const {
        least.v[0] = _mm256_min_pd(least.v[0], v[0]);
        least.v[1] = _mm256_min_pd(least.v[1], v[1]);
    }
    __attribute__((target("avx2"))) double least() const {
        alignas(32) double lanes[kTableBlock];
        store(lanes);
        return *std::min_element(lanes, lanes + kTableBlock);
    }
};

// In the compiler's own vectors: its intrinsics for the maximum and the
// minimum of eight doubles trip a false warning of GCC 12. x > y ? x : y is
// the instruction's own rule.
struct Avx512Block {
    typedef double V __attribute__((vector_size(64)));
    V v;
    // Adding a scalar to a vector adds it to each lane, so this broadcasts x into all eight.
    __attribute__((target("avx512f"))) static Avx512Block splat(double x) { return {V{} + x}; }
    // memcpy loads a row at any alignment without breaking aliasing rules.
    __attribute__((target("avx512f"))) static V load(const double* p) {
        V r;
        std::memcpy(&r, p, sizeof r);
        return r;
    }
    __attribute__((target("avx512f"))) void max_with(const double* row) {
        const V x = load(row);
        v = v > x ? v : x;
    }
    __attribute__((target("avx512f"))) void store(double* out) const { std::memcpy(out, &v, sizeof v); }
    __attribute__((target("avx512f"))) unsigned below(double bound) const {
        return _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(v), _mm512_set1_pd(bound), _CMP_LT_OQ);
    }
    __attribute__((target("avx512f"))) void min_into(Avx512Block& least) const {
        least.v = least.v < v ? least.v : v;
    }
    __attribute__((target("avx512f"))) double least() const {
        alignas(64) double lanes[kTableBlock];
        store(lanes);
        return *std::min_element(lanes, lanes + kTableBlock);
    }
};

// Maxima of rows[0..k) over the block starting at slot at, never below floor; with k = 0 every
// lane is floor.
template <typename Block>
[[gnu::always_inline]] inline Block block_maxima(const double* const* rows, std::size_t k, double floor,
                                                 std::size_t at) {
    Block b = Block::splat(floor);
    for (std::size_t i = 0; i < k; ++i) b.max_with(rows[i] + at);
    return b;
}

// Writes whole blocks: for count = 10, slots 0..15 of out are written and those of every row are
// read.
template <typename Block>
[[gnu::always_inline]] inline void maxima_body(const double* const* rows, std::size_t k, double floor,
                                               std::size_t count, double* out) {
    for (std::size_t at = 0; at < count; at += kTableBlock) block_maxima<Block>(rows, k, floor, at).store(out + at);
}

// Returns the largest slot s < hi whose maximum is below bound, or -1 (at once for hi = 0). With
// kLeast, least gets the smallest maximum over slots s + 1 .. hi - 1, or over all of 0 .. hi - 1
// when none is found; otherwise it stays kInf.
template <typename Block, bool kLeast>
[[gnu::always_inline]] inline std::ptrdiff_t last_below_body(const double* const* rows, std::size_t k, double floor,
                                                             std::size_t hi, double bound, double& least) {
    // One bit per lane of a full block. countl_zero works on a 32-bit unsigned, so 31 minus it is
    // the highest set bit.
    constexpr unsigned kAll = (1u << kTableBlock) - 1;
    least = kInf;
    if (hi == 0) return -1;
    // The block that holds hi - 1 first, its lanes from hi on left out.
    std::size_t at = (hi - 1) / kTableBlock * kTableBlock;
    // The lanes up to hi - 1 in its block. For hi = 11: at = 8 and (2 << 2) - 1 = 7, lanes 0..2,
    // slots 8..10. Slots 11..15 are loaded but masked off.
    unsigned lanes = (2u << ((hi - 1) % kTableBlock)) - 1;
    // Lane-wise minimum of the full blocks passed without a hit. They all lie above any slot found
    // later, so they belong in least.
    Block lowest = Block::splat(kInf);
    for (;;) {
        const Block b = block_maxima<Block>(rows, k, floor, at);
        const unsigned hits = b.below(bound) & lanes;
        if (!kLeast) {
            // Blocks are walked downward, so the highest hit is the answer: hits = 0b101 in the
            // block at 8 gives slot 10.
            if (hits != 0) return static_cast<std::ptrdiff_t>(at + 31u - static_cast<unsigned>(std::countl_zero(hits)));
        } else if (hits != 0 || lanes != kAll) {
            // This block holds the answer or is the first block cut short. Its masked lanes are
            // folded one by one, since a partial mask cannot go into lowest.
            alignas(64) double values[kTableBlock];
            b.store(values);
            // The lanes above the one found, or all of a first block cut short.
            const unsigned top = hits != 0 ? 31u - static_cast<unsigned>(std::countl_zero(hits)) : 0;
            for (unsigned lane = hits != 0 ? top + 1 : 0; lane < kTableBlock; ++lane) {
                if ((lanes >> lane) & 1u) least = std::min(least, values[lane]);
            }
            if (hits != 0) {
                least = std::min(least, lowest.least());
                return static_cast<std::ptrdiff_t>(at + top);
            }
        } else {
            // A full block with no hit: every lane lies above the answer, if there is one.
            b.min_into(lowest);
        }
        // at is unsigned, so the walk stops at block 0 before subtracting.
        if (at == 0) break;
        at -= kTableBlock;
        lanes = kAll;
    }
    // No slot was below bound, so least covers every slot under hi.
    if (kLeast) least = std::min(least, lowest.least());
    return -1;
}

void maxima_sse2(const double* const* rows, std::size_t k, double floor, std::size_t count, double* out) {
    maxima_body<Sse2Block>(rows, k, floor, count, out);
}
__attribute__((target("avx2"))) void maxima_avx2(const double* const* rows, std::size_t k, double floor,
                                                 std::size_t count, double* out) {
    maxima_body<Avx2Block>(rows, k, floor, count, out);
}
__attribute__((target("avx512f"))) void maxima_avx512(const double* const* rows, std::size_t k, double floor,
                                                      std::size_t count, double* out) {
    maxima_body<Avx512Block>(rows, k, floor, count, out);
}

template <bool kLeast>
std::ptrdiff_t last_below_sse2(const double* const* rows, std::size_t k, double floor, std::size_t hi, double bound,
                               double& least) {
    return last_below_body<Sse2Block, kLeast>(rows, k, floor, hi, bound, least);
}
template <bool kLeast>
__attribute__((target("avx2"))) std::ptrdiff_t last_below_avx2(const double* const* rows, std::size_t k,
                                                               double floor, std::size_t hi, double bound,
                                                               double& least) {
    return last_below_body<Avx2Block, kLeast>(rows, k, floor, hi, bound, least);
}
template <bool kLeast>
__attribute__((target("avx512f"))) std::ptrdiff_t last_below_avx512(const double* const* rows, std::size_t k,
                                                                    double floor, std::size_t hi, double bound,
                                                                    double& least) {
    return last_below_body<Avx512Block, kLeast>(rows, k, floor, hi, bound, least);
}

using Maxima = void (*)(const double* const*, std::size_t, double, std::size_t, double*);
using LastBelow = std::ptrdiff_t (*)(const double* const*, std::size_t, double, std::size_t, double, double&);

// One function per operation for one instruction set; last_below_only is the kLeast = false body.
struct Variants {
    Maxima maxima;
    LastBelow last_below;
    LastBelow last_below_only;
};

const Variants& variants() {
    // The static is initialised once, and thread-safely by the language, so the processor is
    // queried only on the first call.
    static const Variants chosen = [] {
        switch (widest_supported()) {
            case InstructionSet::avx512:
                return Variants{maxima_avx512, last_below_avx512<true>, last_below_avx512<false>};
            case InstructionSet::avx2:
                return Variants{maxima_avx2, last_below_avx2<true>, last_below_avx2<false>};
            case InstructionSet::baseline:
            // Any other value falls back to the SSE2 versions.
            default:
                return Variants{maxima_sse2, last_below_sse2<true>, last_below_sse2<false>};
        }
    }();
    return chosen;
}

}  // namespace

void table_row_maxima(const double* const* rows, std::size_t k, double floor, std::size_t count, double* out) {
    variants().maxima(rows, k, floor, count, out);
}

std::ptrdiff_t table_last_below(const double* const* rows, std::size_t k, double floor, std::size_t hi, double bound,
                                double& least) {
    return variants().last_below(rows, k, floor, hi, bound, least);
}

}  // namespace vorta::persistence

namespace vorta::persistence {

// This overload uses the kLeast = false body, which skips the minimum bookkeeping and returns at
// the first hit.
std::ptrdiff_t table_last_below(const double* const* rows, std::size_t k, double floor, std::size_t hi, double bound) {
    double unused = 0.0;
    return variants().last_below_only(rows, k, floor, hi, bound, unused);
}

}  // namespace vorta::persistence
