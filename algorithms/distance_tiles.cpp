/*
 * Lays points out as transposed panels and computes four-row tiles of per-pair sums against one
 * panel. The PointPanels constructor scatters each point across the panel rows, one coordinate per
 * row. tile_body works on generic 64-byte vectors with one accumulator per tile row. Six thin
 * functions, one per element type and sum kind, are each compiled twice by target_clones, and
 * tile_sums switches on type and kind to reach them.
 */
#include "algorithms/distance_tiles.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vorta::algorithms {

template <typename T>
PointPanels<T>::PointPanels(const T* points, std::size_t n, std::size_t dim)
    : dim_(dim), count_((n + tile_width<T> - 1) / tile_width<T>), data_(count_ * dim * tile_width<T>) {
    constexpr std::size_t W = tile_width<T>;
    for (std::size_t i = 0; i < n; ++i) {
        // Point i goes to lane i % W of panel i / W, and each coordinate sits W values after the
        // previous one. For example, point W + 2 puts coordinate k at panel 1's start plus k * W +
        // 2.
        T* base = data_.data() + (i / W) * dim * W + (i % W);
        const T* row = points + i * dim;
        for (std::size_t k = 0; k < dim; ++k) base[k * W] = row[k];
    }
}

namespace {

// Generic 64-byte vectors: the compiler lowers them to the instruction set of
// each clone below. Every lane does plain IEEE subtract, multiply and add
// (contraction is off), so all clones give the same bits.
template <typename T>
struct Lanes {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    typedef T V __attribute__((vector_size(64)));
    typedef Bits U __attribute__((vector_size(64)));
    // magnitude clears only the sign bit, so and-ing with it gives the absolute difference.
    static constexpr Bits magnitude = ~Bits(0) >> 1;
};

template <typename T, TileSum Kind>
[[gnu::always_inline]] inline void tile_body(const T* rows, std::size_t stride, std::size_t nrows,
                                             const T* panel, std::size_t dim, T* out) {
    using V = typename Lanes<T>::V;
    using U = typename Lanes<T>::U;
    constexpr std::size_t W = tile_width<T>;
    // Missing rows repeat row 0; their cells are never read.
    const T* r0 = rows;
    const T* r1 = nrows > 1 ? rows + stride : rows;
    const T* r2 = nrows > 2 ? rows + 2 * stride : rows;
    const T* r3 = nrows > 3 ? rows + 3 * stride : rows;
    // Four accumulators, one per tile row; each lane holds one pair's running sum.
    V s0 = {}, s1 = {}, s2 = {}, s3 = {};
    const U mask = U{} + Lanes<T>::magnitude;

    auto step = [&](V& a0, V& a1, V& a2, V& a3, std::size_t k) {
        V b;
        // Loads coordinate k of all the panel's points as one 64-byte vector.
        std::memcpy(&b, panel + k * W, sizeof(V));
        // Each scalar row coordinate is broadcast against every lane of b.
        V d0 = r0[k] - b, d1 = r1[k] - b, d2 = r2[k] - b, d3 = r3[k] - b;
        if constexpr (Kind == TileSum::squared_difference) {
            a0 += d0 * d0;
            a1 += d1 * d1;
            a2 += d2 * d2;
            a3 += d3 * d3;
        } else {
            a0 += (V)((U)d0 & mask);
            a1 += (V)((U)d1 & mask);
            a2 += (V)((U)d2 & mask);
            a3 += (V)((U)d3 & mask);
        }
    };

    if constexpr (Kind == TileSum::chunked_absolute_difference) {
        // A chunk is 16 floats or 8 doubles. Each chunk sums from zero into c0..c3 and only then
        // is added to the running sums; dim = 20 floats gives chunks [0, 16) and [16, 20).
        constexpr std::size_t chunk = 64 / sizeof(T);
        for (std::size_t s = 0; s < dim; s += chunk) {
            const std::size_t e = dim - s < chunk ? dim : s + chunk;
            V c0 = {}, c1 = {}, c2 = {}, c3 = {};
            for (std::size_t k = s; k < e; ++k) step(c0, c1, c2, c3, k);
            s0 += c0;
            s1 += c1;
            s2 += c2;
            s3 += c3;
        }
    } else {
        for (std::size_t k = 0; k < dim; ++k) step(s0, s1, s2, s3, k);
    }
    // All four rows are written, including the repeats standing in for missing rows, so out must
    // hold four rows of W.
    std::memcpy(out, &s0, sizeof(V));
    std::memcpy(out + W, &s1, sizeof(V));
    std::memcpy(out + 2 * W, &s2, sizeof(V));
    std::memcpy(out + 3 * W, &s3, sizeof(V));
}

// target_clones builds an avx2 version and a default version of each function below, plus a
// resolver that picks one at run time from the processor's features.
#define VORTA_TILE_CLONES __attribute__((target_clones("avx2", "default")))

VORTA_TILE_CLONES void squared_f32(const float* r, std::size_t st, std::size_t nr, const float* p,
                                   std::size_t d, float* o) {
    tile_body<float, TileSum::squared_difference>(r, st, nr, p, d, o);
}
VORTA_TILE_CLONES void absolute_f32(const float* r, std::size_t st, std::size_t nr, const float* p,
                                    std::size_t d, float* o) {
    tile_body<float, TileSum::absolute_difference>(r, st, nr, p, d, o);
}
VORTA_TILE_CLONES void chunked_f32(const float* r, std::size_t st, std::size_t nr, const float* p,
                                   std::size_t d, float* o) {
    tile_body<float, TileSum::chunked_absolute_difference>(r, st, nr, p, d, o);
}
VORTA_TILE_CLONES void squared_f64(const double* r, std::size_t st, std::size_t nr, const double* p,
                                   std::size_t d, double* o) {
    tile_body<double, TileSum::squared_difference>(r, st, nr, p, d, o);
}
VORTA_TILE_CLONES void absolute_f64(const double* r, std::size_t st, std::size_t nr, const double* p,
                                    std::size_t d, double* o) {
    tile_body<double, TileSum::absolute_difference>(r, st, nr, p, d, o);
}
VORTA_TILE_CLONES void chunked_f64(const double* r, std::size_t st, std::size_t nr, const double* p,
                                   std::size_t d, double* o) {
    tile_body<double, TileSum::chunked_absolute_difference>(r, st, nr, p, d, o);
}

#undef VORTA_TILE_CLONES

}  // namespace

template <typename T>
void tile_sums(TileSum kind, const T* rows, std::size_t stride, std::size_t nrows, const T* panel,
               std::size_t dim, T* out) {
    // Dispatches on element type at compile time and on kind at run time, reaching one of the six
    // cloned functions.
    if constexpr (std::is_same_v<T, float>) {
        switch (kind) {
            case TileSum::squared_difference: return squared_f32(rows, stride, nrows, panel, dim, out);
            case TileSum::absolute_difference: return absolute_f32(rows, stride, nrows, panel, dim, out);
            case TileSum::chunked_absolute_difference:
                return chunked_f32(rows, stride, nrows, panel, dim, out);
        }
    } else {
        switch (kind) {
            case TileSum::squared_difference: return squared_f64(rows, stride, nrows, panel, dim, out);
            case TileSum::absolute_difference: return absolute_f64(rows, stride, nrows, panel, dim, out);
            case TileSum::chunked_absolute_difference:
                return chunked_f64(rows, stride, nrows, panel, dim, out);
        }
    }
}

// Explicit instantiations for float and double panels and tile sums.
template class PointPanels<float>;
template class PointPanels<double>;
template void tile_sums<float>(TileSum, const float*, std::size_t, std::size_t, const float*, std::size_t,
                               float*);
template void tile_sums<double>(TileSum, const double*, std::size_t, std::size_t, const double*,
                                std::size_t, double*);

}  // namespace vorta::algorithms
