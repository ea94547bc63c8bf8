// Compiled with -ffp-contract=fast: the tiles' products may fuse into
// multiply-adds. Nothing here decides a bit of any result (see the header).

#include "persistence/rips/radius_graph/all_pairs/inner_product_filter.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "core_common/team_threads.hpp"

namespace vorta::persistence {

// Why a pair the filter rules out is no edge, for every constant make() and
// the blocks use. Let u = 2^-24 and v = 2^-53 (the unit roundoffs of float
// and double), m the coordinates, x, y two points, D = |x - y| in exact
// arithmetic and d their distance as euclidean_distance computes it (an edge
// has d <= r). make() admits 1 <= m <= 167,772 (gamma = 1.02 m u <= 0.0102,
// so m u <= 0.01, m < 2^18) and 2^-500 <= r <= DBL_MAX. fl() is a rounding
// to nearest; a double expression of k roundings is within (1 -+ v)^k of its
// exact value, and each factor 1 + 2^-50 (= 1 + 8v) below covers up to seven
// such roundings of its own line.
//
// 1. d >= D (1 - (m + 4) v) (each difference, square, partial sum and the
//    root round once; a square that underflows loses at most 2^-1075,
//    nothing against sums from 2^-900 on, and below that euclidean_distance
//    sums again over differences scaled by 2^600), plus at most 2^-1075
//    where the root itself is subnormal. As (m + 4) / (1 - (m + 4) v) <= 64 m,
//    d <= r gives D <= r (1 + m 2^-47) = r'.
// 2. The copies x'_k = fl32(fl(x_k - c_k) 2^e), c any vector: the
//    subtraction errs by v |x_k - c_k|, the scaling is exact or, in double's
//    subnormal range, off by 2^-1075, and the conversion errs by u |x'_k|,
//    or by 2^-150 where x'_k is subnormal. So with z = (x - c) 2^e,
//    |x'_k - z_k| <= (u + 2^-51) |x'_k| + 2^-149, and over the m coordinates
//    |x' - z| <= (u + 2^-51) |x'| + sqrt(m) 2^-149 = eps(x). eps grows with
//    |x'|, so eps(x) <= eps(L) for L >= every |x'|:
//    - L = `length` = sqrt(largest_norm) (1 + 2^-50 + m v). Each norm sums
//      m squares of floats, exact in double (48 bits, none below 2^-298), so
//      |x'|^2 <= norm (1 + 1.0001 (m - 1) v) and |x'| <= sqrt(norm)
//      (1 + 0.51 (m - 1) v); the three roundings of `length` leave
//      sqrt(largest_norm) (1 + (m + 4.9) v), above that for every m.
//    - `eps` = ((u + 2^-51) L + sqrt(m) 2^-148) (1 + 2^-40): u + 2^-51 and
//      the scaling by 2^-148 are exact, 1 + 2^-40 covers the four other
//      roundings, and 2^-148 is twice the 2^-149 needed.
//    So D' = |x' - y'| <= D 2^e + eps(x) + eps(y) <= r' 2^e + 2 eps: `rho`,
//    whose four roundings, and an underflowing r' 2^e's 2^-1075 (far below
//    8v 2 eps), the factor 1 + 2^-50 covers.
// 3. D'^2 = |x'|^2 + |y'|^2 - 2 P with P = x'.y' exactly. A block's float
//    sum P^ of the m products (fused or not, in any order) has at most 2m
//    operations, each with a relative error up to u, or, where its result
//    is subnormal, an absolute one up to 2^-150 (a subnormal sum is exact).
//    So |P^ - P| <= G (|x'|^2 + |y'|^2) / 2 + eta with G = m u / (1 - m u)
//    <= 1.0102 m u and eta <= 2m 2^-150 (1 + G) <= m 2^-148. `gamma` =
//    1.02 m u is above G by 0.0097 m u, far more than its two roundings. An
//    edge has D' <= rho, so P^ >= (1 - gamma)(|x'|^2 + |y'|^2) / 2 - rho^2 / 2
//    - eta >= a(x) + a(y) - c - eta, where
//    - a(x) = `half_norms_`, the norm halved times `shrink` = (1 - gamma)
//      (1 - (m + 2) 2^-52) (1 - 2^-50), rounded down to float: the second
//      factor takes back the norm's own excess of up to 1.0001 (m - 1) v
//      over |x'|^2 (step 2's sum, the other way), the third the five
//      roundings of the line, so a(x) <= (1 - gamma) |x'|^2 / 2;
//    - c = `offset_` = rho^2 / 2 (1 + 2^-50), rounded up to float: c >= rho^2 / 2.
// 4. The test takes t = fl32(fl32(A) - fl32(B)) with A = a(x) + a(y) and
//    B = P^ + c. An edge has A - B <= eta; the inner roundings add at most
//    u (|A| + |B|), and the last is monotone: t <= slack wherever
//    eta + u (|A| + |B|) <= slack. Every |x'|^2 / 2 <= `half` = largest_norm
//    / 2 (1 + 2^-40 + m 2^-52), which covers the norm's shortfall (step 2)
//    and its own two roundings; so 0 <= A <= 2 half, and |B| <= (1 + gamma)
//    2 half + eta + c with c <= offset (1 + 2u) + 2^-149. `slack` = u
//    (2 half + 2 half (1 + gamma) + offset) 1.02 = 1.02 Q, rounded up to
//    float: of its factor 1.02, 1 + 2^-22 covers c's relative rounding and
//    the line's at most seven roundings; the rest, 0.0199 Q >= 0.0796 u half,
//    covers eta (1 + u) <= m 2^-147 and u 2^-149, as the scale loop leaves
//    the largest coordinate of a copy at least 2^-11 / sqrt(m), so half >=
//    2^-23 / m (1 - 3u) and 0.0796 u half >= 2^-51 / m, above m 2^-146 for
//    every m < 2^18. A pair is ruled out only where t > slack.
// No float overflows: the scale loop keeps every |x'| below 2^30 (1 + u).

namespace {

constexpr double kU = 0x1p-24;

float float_below(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, -FLT_MAX);
    return f;
}

float float_above(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v) f = std::nextafter(f, FLT_MAX);
    return f;
}

// Bits of the lanes of t at most slack, one overload per register width.
__attribute__((target("avx512f"))) inline std::uint32_t lanes_at_most(__m512 t, float slack) {
    return static_cast<std::uint32_t>(_mm512_cmp_ps_mask(t, _mm512_set1_ps(slack), _CMP_LE_OQ));
}
__attribute__((target("avx2"))) inline std::uint32_t lanes_at_most(__m256 t, float slack) {
    return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(t, _mm256_set1_ps(slack), _CMP_LE_OQ)));
}
inline std::uint32_t lanes_at_most(__m128 t, float slack) {
    return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmple_ps(t, _mm_set1_ps(slack))));
}

template <std::size_t VB>
struct FloatLanes {
    typedef float V __attribute__((vector_size(VB)));
};

struct TileInput {
    const float* panels;
    std::size_t dimension;
    const float* half_norms;
    float offset;
    float slack;
};

// Coordinates per pass over a block: the columns' part of the panels
// (kColumns x kDepth floats, 16 KiB) stays in the first-level cache while
// every row group of the block goes by.
constexpr std::size_t kDepth = 128;

// One block of rows against kColumns columns, in sub-tiles of RB rows by CB
// columns, each sub-tile's products in registers of VB bytes and, between
// passes, in `sums`.
template <std::size_t VB, std::size_t RB, std::size_t CB>
[[gnu::always_inline]] inline void block_body(const TileInput& in, std::size_t first_row, std::size_t rows,
                                              std::size_t first_column, std::uint32_t* keep) {
    using V = typename FloatLanes<VB>::V;
    using Filter = InnerProductFilter;
    constexpr std::size_t P = Filter::kPanel;
    constexpr std::size_t C = Filter::kColumns;
    constexpr std::size_t N = VB / sizeof(float);
    constexpr std::size_t G = CB / N;
    // A register's lanes lie in one panel row; a variant's sub-tiles cover a
    // row group and the block's columns, in whole registers.
    static_assert(P % N == 0);
    static_assert(Filter::kRows % RB == 0 && RB <= Filter::kRows);
    static_assert(C % CB == 0 && CB % N == 0);
    alignas(64) float sums[Filter::kBlockRows][C];
    const std::size_t panel_floats = in.dimension * P;
    const float* columns[C / N];
    for (std::size_t v = 0; v < C / N; ++v) {
        const std::size_t c = first_column + v * N;
        columns[v] = in.panels + c / P * panel_floats + c % P;
    }
    for (std::size_t k0 = 0; k0 < in.dimension; k0 += kDepth) {
        const std::size_t k1 = std::min(in.dimension, k0 + kDepth);
        for (std::size_t r0 = 0; r0 < rows; r0 += RB) {
            const std::size_t row = first_row + r0;
            const float* row_values = in.panels + row / P * panel_floats + row % P;
            for (std::size_t cb = 0; cb < C; cb += CB) {
                V acc[RB][G];
                for (std::size_t r = 0; r < RB; ++r)
                    for (std::size_t g = 0; g < G; ++g) {
                        if (k0 == 0) {
                            acc[r][g] = V{};
                        } else {
                            std::memcpy(&acc[r][g], &sums[r0 + r][cb + g * N], VB);
                        }
                    }
                for (std::size_t k = k0; k < k1; ++k) {
                    V b[G];
#pragma GCC unroll 4
                    for (std::size_t g = 0; g < G; ++g) std::memcpy(&b[g], columns[cb / N + g] + k * P, VB);
                    // A scalar operand stands for all lanes (V{} + x would add 0 first).
#pragma GCC unroll 8
                    for (std::size_t r = 0; r < RB; ++r) {
                        const float a = row_values[k * P + r];
#pragma GCC unroll 4
                        for (std::size_t g = 0; g < G; ++g) acc[r][g] += a * b[g];
                    }
                }
                for (std::size_t r = 0; r < RB; ++r)
                    for (std::size_t g = 0; g < G; ++g) std::memcpy(&sums[r0 + r][cb + g * N], &acc[r][g], VB);
            }
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const float row_norm = in.half_norms[first_row + r];
        std::uint32_t bits = 0;
        for (std::size_t v = 0; v < C / N; ++v) {
            V column_norm, product;
            std::memcpy(&column_norm, in.half_norms + first_column + v * N, VB);
            std::memcpy(&product, &sums[r][v * N], VB);
            const V t = (row_norm + column_norm) - (product + in.offset);
            bits |= lanes_at_most(t, in.slack) << (v * N);
        }
        keep[r] = bits;
    }
}

using BlockFn = void (*)(const void*, std::size_t, std::size_t, std::size_t, std::uint32_t*);

#define VORTA_FILTER_VARIANT(name, attr, VB, RB, CB)                                                     \
    attr void name(const void* in, std::size_t first_row, std::size_t rows, std::size_t first_column,    \
                   std::uint32_t* keep) {                                                                \
        block_body<VB, RB, CB>(*static_cast<const TileInput*>(in), first_row, rows, first_column, keep); \
    }

VORTA_FILTER_VARIANT(baseline_block, , 16, 4, 8)
VORTA_FILTER_VARIANT(avx2_block, __attribute__((target("avx2,fma"))), 32, 4, 16)
VORTA_FILTER_VARIANT(avx512_block, __attribute__((target("avx512f"))), 64, 8, 32)

#undef VORTA_FILTER_VARIANT

// Indexed by InstructionSet.
constexpr BlockFn block_variants[] = {baseline_block, avx2_block, avx512_block};

}  // namespace

std::optional<InnerProductFilter> InnerProductFilter::make(const double* points, std::size_t dimension, std::size_t n,
                                                           double max_radius, bool on_team) {
    const double m = static_cast<double>(dimension);
    const double gamma = 1.02 * m * kU;
    if (n < 2 || dimension == 0 || gamma > 0.0102 || !(max_radius >= 0x1p-500) || !(max_radius <= DBL_MAX)) {
        return std::nullopt;
    }
    // Any centre keeps the bound; the mean of points spread over the cloud
    // keeps the copies' norms, and with them the margin, small.
    constexpr std::size_t kCentreSample = 256;
    const std::size_t sample = std::min(n, kCentreSample);
    std::vector<double> centre(dimension, 0.0);
    for (std::size_t s = 0; s < sample; ++s)
        for (std::size_t k = 0; k < dimension; ++k) centre[k] += points[s * n / sample * dimension + k];
    for (double& c : centre) c /= static_cast<double>(sample);
    const double root_m = std::sqrt(m);
    // Copies' norms below about 2^30 keep every value far from float's
    // limits. The scale comes first from the sampled points, with room for
    // points 2^20 times farther out; the pass that makes the copies finds
    // the largest offset, and where the scale was off by more, makes them
    // again at the scale that fits.
    double sampled = 0.0;
    for (std::size_t s = 0; s < sample; ++s)
        for (std::size_t k = 0; k < dimension; ++k)
            sampled = std::max(sampled, std::abs(points[s * n / sample * dimension + k] - centre[k]));
    int e = sampled > 0.0 && sampled <= DBL_MAX ? 9 - std::ilogb(sampled * root_m) : 0;

    InnerProductFilter f;
    f.n_ = n;
    f.dimension_ = dimension;
    const std::size_t padded = (n + kColumns - 1) / kColumns * kColumns;
    // Left unset here: the team writes every value, padding included, so the
    // pages are first touched where they are used.
    f.panels_.reset(new float[padded * dimension]);
    f.half_norms_.assign(padded, 0.0f);
    std::vector<double> norms(n, 0.0);
    double largest_norm = 0.0;
    for (;;) {
        const double scale = std::ldexp(1.0, e);
        double largest = 0.0;
        largest_norm = 0.0;
#pragma omp parallel for schedule(static) reduction(max : largest, largest_norm) \
    num_threads(vorta::region_threads(on_team))
        for (std::int64_t p = 0; p < static_cast<std::int64_t>(padded); ++p) {
            const auto i = static_cast<std::size_t>(p);
            float* base = f.panels_.get() + i / kPanel * dimension * kPanel + i % kPanel;
            if (i >= n) {
                for (std::size_t k = 0; k < dimension; ++k) base[k * kPanel] = 0.0f;
                continue;
            }
            double norm = 0.0;
            for (std::size_t k = 0; k < dimension; ++k) {
                const double offset = points[i * dimension + k] - centre[k];
                largest = std::max(largest, std::abs(offset));
                const float v = static_cast<float>(offset * scale);
                base[k * kPanel] = v;
                norm += static_cast<double>(v) * static_cast<double>(v);
            }
            norms[i] = norm;
            largest_norm = std::max(largest_norm, norm);
        }
        if (!(largest >= 0x1p-500) || !(largest <= DBL_MAX)) return std::nullopt;
        // A second pass, at the scale that fits, always ends here.
        const int fits = 29 - std::ilogb(largest * root_m);
        if (e <= fits && e >= fits - 40) break;
        e = fits;
    }
    // The bounds of steps 2 to 4 of the proof above, line by line.
    const double length = std::sqrt(largest_norm) * (1 + 0x1p-50 + m * 0x1p-53);
    const double eps = ((kU + 0x1p-51) * length + std::sqrt(m) * 0x1p-148) * (1 + 0x1p-40);
    const double rho = (std::ldexp(max_radius * (1 + m * 0x1p-47), e) + 2 * eps) * (1 + 0x1p-50);
    // A radius across the whole cloud rules nothing out.
    if (!(rho < 2 * length)) return std::nullopt;
    const double shrink = (1 - gamma) * (1 - (m + 2) * 0x1p-52) * (1 - 0x1p-50);
    for (std::size_t i = 0; i < n; ++i) f.half_norms_[i] = float_below(0.5 * norms[i] * shrink);
    const double offset = 0.5 * rho * rho * (1 + 0x1p-50);
    const double half = 0.5 * largest_norm * (1 + 0x1p-40 + m * 0x1p-52);
    f.offset_ = float_above(offset);
    f.slack_ = float_above(kU * (2 * half + 2 * half * (1 + gamma) + offset) * 1.02);
    return f;
}

void InnerProductFilter::block(std::size_t first_row, std::size_t first_column, std::uint32_t* keep) const {
    block_with(widest_supported(), first_row, first_column, keep);
}

void InnerProductFilter::block_with(InstructionSet variant, std::size_t first_row, std::size_t first_column,
                                    std::uint32_t* keep) const {
    run(block_variants[static_cast<std::size_t>(variant)], first_row, first_column, keep);
}

void InnerProductFilter::run(BlockVariant variant, std::size_t first_row, std::size_t first_column,
                             std::uint32_t* keep) const {
    std::fill(keep, keep + kBlockRows, 0u);
    if (first_row >= n_) return;
    // Whole row groups: the rows beyond n are padding.
    const std::size_t rows = std::min(kBlockRows, (n_ - first_row + kRows - 1) / kRows * kRows);
    const TileInput in{panels_.get(), dimension_, half_norms_.data(), offset_, slack_};
    variant(&in, first_row, rows, first_column, keep);
    // Only columns above the row and below n.
    const std::size_t columns = std::min(kColumns, n_ - std::min(n_, first_column));
    const std::uint32_t below_n = columns >= kColumns ? ~0u : (1u << columns) - 1u;
    for (std::size_t r = 0; r < kBlockRows; ++r) {
        const std::size_t i = first_row + r;
        if (i >= n_) {
            keep[r] = 0;
            continue;
        }
        const std::size_t skip = i + 1 > first_column ? i + 1 - first_column : 0;
        const std::uint32_t above_row = skip >= kColumns ? 0u : ~0u << skip;
        keep[r] &= below_n & above_row;
    }
}

}  // namespace vorta::persistence
