/*
 * Computes tiles of per-pair sums: up to tile_rows points against every point of one coordinate
 * panel. One body, tile_body, is built at 16-, 32- and 64-byte register widths, each under the
 * target attribute that permits those registers. The resulting functions fill constexpr tables by
 * element type, instruction set and sum kind. tile_sums_with indexes the table for the chosen
 * variant, runs euclidean_distance as squared sums and roots them afterwards; tile_sums passes
 * widest_supported() as the variant.
 */
#include "algorithms/distance/distance_tiles.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace vorta::algorithms {

namespace {

// Generic vectors of VB bytes: each instruction-set variant below picks the
// width of its registers. Every lane does plain IEEE subtract, multiply and
// add (contraction is off), so all variants give the same bits.
template <typename T, std::size_t VB>
struct Lanes {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    typedef T V __attribute__((vector_size(VB)));
    typedef Bits U __attribute__((vector_size(VB)));
    // U reinterprets the same lanes as unsigned integers. magnitude has every bit set but the top
    // one, so and-ing a difference with it clears the sign and gives |a - b|.
    static constexpr Bits magnitude = ~Bits(0) >> 1;
    // A panel row of 64 bytes would take 4 loads at VB = 16 and 1 at VB = 64.
    static constexpr std::size_t per_panel = tile_width<T> * sizeof(T) / VB;  // vectors per panel row
};

template <typename T, TileSum Kind, std::size_t VB>
[[gnu::always_inline]] inline void tile_body(const T* rows, std::size_t stride, std::size_t nrows, const T* panel,
                                             std::size_t dim, T* out) {
    using L = Lanes<T, VB>;
    using V = typename L::V;
    using U = typename L::U;
    constexpr std::size_t W = tile_width<T>;
    constexpr std::size_t G = L::per_panel;
    constexpr std::size_t N = VB / sizeof(T);
    constexpr std::size_t R = tile_rows;
    // Missing rows repeat row 0; their cells are never read.
    const T* row[R];
    for (std::size_t r = 0; r < R; ++r) row[r] = r < nrows ? rows + r * stride : rows;
    // Adding the scalar to U{} broadcasts it to every lane.
    const U mask = U{} + L::magnitude;
    // One accumulator per row and panel vector, so every cell keeps its own running sum.
    V s[R][G] = {};

    auto accumulate = [&](V(&acc)[R][G], std::size_t begin, std::size_t end) __attribute__((always_inline)) {
        for (std::size_t k = begin; k < end; ++k) {
            V b[G];
#pragma GCC unroll 8
            // Reads coordinate k's row of the panel, W values at panel + k * W, as G vectors of N
            // lanes.
            for (std::size_t g = 0; g < G; ++g) std::memcpy(&b[g], panel + k * W + g * N, VB);
#pragma GCC unroll 4
            for (std::size_t r = 0; r < R; ++r) {
                const T a = row[r][k];
#pragma GCC unroll 8
                for (std::size_t g = 0; g < G; ++g) {
                    // The row's scalar coordinate is broadcast against N panel points at once.
                    const V d = a - b[g];
                    if constexpr (Kind == TileSum::squared_difference)
                        acc[r][g] += d * d;
                    else
                        acc[r][g] += (V)((U)d & mask);
                }
            }
        }
    };

    if constexpr (Kind == TileSum::chunked_absolute_difference) {
        // chunk is 16 coordinates for float and 8 for double. With dim = 20 floats, the chunks are
        // [0, 16) and [16, 20); each is summed from zero and then added to s.
        constexpr std::size_t chunk = 64 / sizeof(T);
        for (std::size_t c0 = 0; c0 < dim; c0 += chunk) {
            V c[R][G] = {};
            accumulate(c, c0, dim - c0 < chunk ? dim : c0 + chunk);
#pragma GCC unroll 4
            for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 8
                for (std::size_t g = 0; g < G; ++g) s[r][g] += c[r][g];
        }
    } else {
        accumulate(s, 0, dim);
    }
    // All tile_rows rows are stored, scratch rows included, which is why out must hold whole
    // tiles.
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t g = 0; g < G; ++g) std::memcpy(out + r * W + g * N, &s[r][g], VB);
}

template <typename T>
using TileFn = void (*)(const T*, std::size_t, std::size_t, const T*, std::size_t, T*);

// One instruction-set variant: its register width and the target attribute
// that lets the compiler use those registers.
#define VORTA_TILE_VARIANT(name, attr, VB)                                                                  \
    struct name {                                                                                           \
        template <typename T, TileSum Kind>                                                                 \
        attr static void run(const T* r, std::size_t st, std::size_t nr, const T* p, std::size_t d, T* o) { \
            tile_body<T, Kind, VB>(r, st, nr, p, d, o);                                                     \
        }                                                                                                   \
    };

// Baseline carries no target attribute, so it uses only what the build's default target allows.
VORTA_TILE_VARIANT(BaselineTiles, , 16)
VORTA_TILE_VARIANT(Avx2Tiles, __attribute__((target("avx2"))), 32)
VORTA_TILE_VARIANT(Avx512Tiles, __attribute__((target("avx512f"))), 64)

#undef VORTA_TILE_VARIANT

// The slots of one variant, indexed by TileSum up to chunked_absolute_difference.
template <typename T>
using TileSlots = TileFn<T>[3];

struct TileTable {
    TileSlots<float> f32;
    TileSlots<double> f64;
};

template <typename Variant>
constexpr TileTable tile_table() {
    // The slot order must follow the TileSum values 0 to 2, since tile_sums_with indexes slots by
    // casting kind.
    return {{Variant::template run<float, TileSum::squared_difference>,
             Variant::template run<float, TileSum::absolute_difference>,
             Variant::template run<float, TileSum::chunked_absolute_difference>},
            {Variant::template run<double, TileSum::squared_difference>,
             Variant::template run<double, TileSum::absolute_difference>,
             Variant::template run<double, TileSum::chunked_absolute_difference>}};
}

// Indexed by InstructionSet.
constexpr TileTable tile_tables[] = {tile_table<BaselineTiles>(), tile_table<Avx2Tiles>(), tile_table<Avx512Tiles>()};


// Square roots four floats or two doubles at a time (SSE2, the baseline): the
// same correctly rounded results as std::sqrt, without its errno branch.
void sqrt_in_place(float* cells, std::size_t count) {
    // Works in steps of four cells with unaligned loads and stores; its one caller passes nrows *
    // tile_width cells.
    for (std::size_t i = 0; i + 4 <= count; i += 4) _mm_storeu_ps(cells + i, _mm_sqrt_ps(_mm_loadu_ps(cells + i)));
}
void sqrt_in_place(double* cells, std::size_t count) {
    for (std::size_t i = 0; i + 2 <= count; i += 2) _mm_storeu_pd(cells + i, _mm_sqrt_pd(_mm_loadu_pd(cells + i)));
}

}  // namespace

template <typename T>
void tile_sums(TileSum kind, const T* rows, std::size_t stride, std::size_t nrows, const T* panel, std::size_t dim,
               T* out) {
    // Delegates with widest_supported() as the variant.
    tile_sums_with(widest_supported(), kind, rows, stride, nrows, panel, dim, out);
}

template <typename T>
void tile_sums_with(InstructionSet variant, TileSum kind, const T* rows, std::size_t stride, std::size_t nrows,
                    const T* panel, std::size_t dim, T* out) {
    const TileTable& table = tile_tables[static_cast<std::size_t>(variant)];
    const bool root = kind == TileSum::euclidean_distance;
    // euclidean_distance has no slot of its own: it runs the squared_difference kernel, and the
    // sums are rooted below.
    const auto slot = static_cast<std::size_t>(root ? TileSum::squared_difference : kind);
    if constexpr (std::is_same_v<T, float>)
        table.f32[slot](rows, stride, nrows, panel, dim, out);
    else
        table.f64[slot](rows, stride, nrows, panel, dim, out);
    // Only the nrows real rows are rooted; scratch rows keep their squared sums.
    if (root) sqrt_in_place(out, nrows * tile_width<T>);
}

// Explicit instantiations behind the header's extern template declarations.
template void tile_sums<float>(TileSum, const float*, std::size_t, std::size_t, const float*, std::size_t, float*);
template void tile_sums<double>(TileSum, const double*, std::size_t, std::size_t, const double*, std::size_t, double*);
template void tile_sums_with<float>(InstructionSet, TileSum, const float*, std::size_t, std::size_t, const float*,
                                    std::size_t, float*);
template void tile_sums_with<double>(InstructionSet, TileSum, const double*, std::size_t, std::size_t, const double*,
                                     std::size_t, double*);

}  // namespace vorta::algorithms
