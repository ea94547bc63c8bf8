/*
 * Builds the full n x n Euclidean distance matrix in one of two parallel layouts after a shared
 * input check. Both variants zero the buffer first, then hand disjoint rectangles of the upper
 * triangle to fill_block, which writes each distance and its mirror, so the diagonal keeps its 0.
 * The chunked form splits rows into contiguous runs under a static schedule; the tiled form gives
 * each row tile to a dynamic schedule. Each pair (l, j) with l < j is computed by exactly one
 * fill_block call as euclidean_distance(x_l, x_j), so the layout and thread count do not change
 * the values.
 */
#include "persistence/rips/engine_only_paths/parallel_distance_matrix.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "core_common/team_threads.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/rips_input.hpp"

namespace vorta::persistence {

namespace {

// Largest entry count, 2^61 - 1; at 8 bytes per double the byte size n * n * 8 stays below 2^64.
constexpr std::size_t max_matrix_entries = (std::size_t{1} << 61) - 1;

// n * n without overflow and within the largest matrix we agree to allocate.
bool matrix_size_ok(std::size_t n) {
    // The division test rejects any n whose square would overflow before it is formed; n = 0 skips
    // it because 0 * 0 cannot overflow.
    if (n != 0 && n > std::numeric_limits<std::size_t>::max() / n) return false;
    return n * n <= max_matrix_entries;
}

// Entries (l, j) and (j, l) for rows l of [row_first, row_last) and columns j
// of [col_first, col_last) with j > l.
inline void fill_block(const double* x, std::size_t d, std::size_t n, double* m, std::size_t row_first,
                       std::size_t row_last, std::size_t col_first, std::size_t col_last) {
    for (std::size_t l = row_first; l < row_last; ++l) {
        const double* xl = x + l * d;
        // Starting at l + 1 keeps each block to the strict upper triangle, so no pair is computed
        // twice and the diagonal is never written.
        for (std::size_t j = std::max(col_first, l + 1); j < col_last; ++j) {
            const double dist = euclidean_distance(xl, x + j * d, d);
            m[l * n + j] = dist;
            m[j * n + l] = dist;
        }
    }
}

// Side of the square blocks walked inside a chunk; one 64 x 64 block of doubles is 32 KiB.
constexpr std::size_t chunk_block = 64;

}  // namespace

void check_matrix_input(const std::vector<double>& points, std::size_t d, std::size_t n) {
    check_rips_points(points, d);
    if (points.size() / d != n) throw std::invalid_argument("point buffer must hold exactly n points");
    // Checked before allocation, so the n * n vector size in both builders cannot overflow.
    if (!matrix_size_ok(n)) throw std::length_error("distance matrix of " + std::to_string(n) + " points is too large");
}

std::vector<double> compute_distance_matrix_chunked(const std::vector<double>& points, std::size_t d, std::size_t n,
                                                    std::int32_t chunks) {
    check_matrix_input(points, d, n);
    std::vector<double> out(n * n, 0.0);
    // Chunks past the n-th would cover no row: the partition is the same.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int32_t>(chunks, 1)), n);
    // Ceiling division: n = 10 and count = 3 give 4 rows per chunk, covering [0,4), [4,8), [8,10).
    // A trailing chunk can start at or past n and then fills nothing.
    const std::size_t rows_per_chunk = n / count + (n % count != 0 ? 1 : 0);
    const double* x = points.data();
    double* m = out.data();
    const auto total = static_cast<std::int64_t>(count);

#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(true))
    // Over the upper triangle, earlier chunks hold more pairs than later ones; the static schedule
    // keeps that uneven split.
    for (std::int64_t c = 0; c < total; ++c) {
        const std::size_t first = static_cast<std::size_t>(c) * rows_per_chunk;
        const std::size_t last = std::min(n, first + rows_per_chunk);
        // The chunk's rows are walked in small square blocks so that the
        // mirrored writes down the columns stay in cache.
        for (std::size_t row = first; row < last; row += chunk_block) {
            const std::size_t row_end = std::min(last, row + chunk_block);
            // Column blocks start at the block's first row; fill_block drops any j <= l.
            for (std::size_t col = row; col < n; col += chunk_block)
                fill_block(x, d, n, m, row, row_end, col, std::min(n, col + chunk_block));
        }
    }
    return out;
}

std::size_t default_distance_tile() { return 512; }

std::vector<double> compute_distance_matrix_tiled(const std::vector<double>& points, std::size_t d, std::size_t n,
                                                  std::size_t tile) {
    check_matrix_input(points, d, n);
    // A tile of 0 would make the tile count a division by zero.
    if (tile == 0) tile = default_distance_tile();
    std::vector<double> out(n * n, 0.0);
    const std::size_t tiles = n / tile + (n % tile != 0 ? 1 : 0);
    const double* x = points.data();
    double* m = out.data();
    const auto total = static_cast<std::int64_t>(tiles);

#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(true))
    // Row tile t covers tiles - t column tiles, so work shrinks with t; the dynamic schedule hands
    // out one tile at a time to even it out.
    for (std::int64_t t = 0; t < total; ++t) {
        const std::size_t row_first = static_cast<std::size_t>(t) * tile;
        const std::size_t row_last = std::min(n, row_first + tile);
        // Column tiles below t are skipped: those entries are written as mirrors by earlier row
        // tiles.
        for (std::size_t u = static_cast<std::size_t>(t); u < tiles; ++u) {
            const std::size_t col_first = u * tile;
            const std::size_t col_last = std::min(n, col_first + tile);
            fill_block(x, d, n, m, row_first, row_last, col_first, col_last);
        }
    }
    return out;
}

}  // namespace vorta::persistence
