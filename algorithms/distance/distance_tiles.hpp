#pragma once

// Many independent pairs at once. Each cell of a tile is one pair's sum over
// the coordinates with its own accumulator, taken in ascending coordinate
// order exactly as the single-pair loops do; only the pairs run side by side,
// so every cell has the bits of the per-pair rule.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "algorithms/kernels/pair_distance.hpp"
#include "core_common/coordinate_panels.hpp"
#include "core_common/instruction_sets.hpp"

namespace vorta::algorithms {

// Points per panel of the points' panels (CoordinatePanels): one pair a cell
// of a tile row.
template <typename T>
inline constexpr std::size_t tile_width = CoordinatePanels<T>::kWidth;

// Rows per tile.
inline constexpr std::size_t tile_rows = 4;

// Rows that share one pass over the panels of the other set, so that each
// panel is fetched from the outer caches once for all of them.
inline constexpr std::size_t row_block = 8 * tile_rows;

enum class TileSum {
    squared_difference,           // sum of (a - b)^2
    absolute_difference,          // sum of |a - b|, one running sum
    chunked_absolute_difference,  // sum of |a - b| per 64-byte chunk, chunk sums added up
    euclidean_distance,           // square root of the squared_difference sum
};

// Sums of rows[r * stride ...] (r < nrows <= tile_rows; a = the row) against every
// point b of one panel, stored at out[r * tile_width + l]; out holds tile_rows rows.
// Cells of rows at or beyond nrows are scratch.
template <typename T>
void tile_sums(TileSum kind, const T* rows, std::size_t stride, std::size_t nrows, const T* panel, std::size_t dim,
               T* out);

// tile_sums for any number of rows, tile_rows at a time; out holds nrows rows
// of tile_width cells, rounded up to whole tiles.
template <typename T>
inline void block_sums(TileSum kind, const T* rows, std::size_t nrows, const T* panel, std::size_t dim, T* out) {
    for (std::size_t r0 = 0; r0 < nrows; r0 += tile_rows)
        tile_sums(kind, rows + r0 * dim, dim, std::min(tile_rows, nrows - r0), panel, dim, out + r0 * tile_width<T>);
}

// The distance that the cells of a Euclidean or Manhattan tile hold, as its
// overflow message names it.
inline std::string_view tile_sum_word(TileSum kind) {
    return kind == TileSum::euclidean_distance ? kEuclideanWord : kManhattanWord;
}

// tile_sums through one instruction set the processor runs (supports,
// instruction_sets.hpp); all give the same bits, tile_sums runs the widest.
template <typename T>
void tile_sums_with(InstructionSet variant, TileSum kind, const T* rows, std::size_t stride, std::size_t nrows,
                    const T* panel, std::size_t dim, T* out);

// True when none of the first count cells is NaN or infinite. Branch-free so
// that it vectorises; inline for the loops that call it per tile row.
template <typename T>
inline bool all_finite(const T* cells, std::size_t count) {
    constexpr T largest = std::numeric_limits<T>::max();
    int bad = 0;
    for (std::size_t i = 0; i < count; ++i) bad |= !(cells[i] <= largest) | !(cells[i] >= -largest);
    return bad == 0;
}

// True when some cell is at most bound, or is not finite (so must be checked).
template <typename T>
inline bool any_at_most_or_not_finite(const T* cells, std::size_t count, T bound) {
    constexpr T largest = std::numeric_limits<T>::max();
    int hit = 0;
    for (std::size_t i = 0; i < count; ++i) hit |= (cells[i] <= bound) | !(cells[i] <= largest);
    return hit != 0;
}

extern template void tile_sums<float>(TileSum, const float*, std::size_t, std::size_t, const float*, std::size_t,
                                      float*);
extern template void tile_sums<double>(TileSum, const double*, std::size_t, std::size_t, const double*, std::size_t,
                                       double*);
extern template void tile_sums_with<float>(InstructionSet, TileSum, const float*, std::size_t, std::size_t, const float*,
                                           std::size_t, float*);
extern template void tile_sums_with<double>(InstructionSet, TileSum, const double*, std::size_t, std::size_t,
                                            const double*, std::size_t, double*);

}  // namespace vorta::algorithms
