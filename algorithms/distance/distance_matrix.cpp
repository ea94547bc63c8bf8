/*
 * Builds row-major distance matrices, either for all pairs of one point set or for set_a against
 * set_b. compute checks the points, then routes by metric: the tile kernels for Euclidean and
 * Manhattan, a plain blocked loop for Euclidean when use_simd is off and n exceeds a nonzero
 * block_size, and a per-pair rule plus a mirror pass for cosine and Chebyshev. Each path asks the
 * ResultStorage for cells after its size check and lets team_pays decide whether a loop runs on an
 * OpenMP team. Any exception thrown inside a loop is held in a FirstException until the region
 * ends.
 */
#include "algorithms/distance/distance_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "algorithms/distance/distance_tiles.hpp"
#include "algorithms/kernels/pair_distance.hpp"
#include "algorithms/point_checks.hpp"
#include "algorithms/team_work.hpp"
#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::algorithms {

namespace {

using Index = std::int64_t;

constexpr std::string_view kPoints = "points";
constexpr std::string_view kMatrix = "distance matrix";

// Copies the upper triangle onto the lower one in square tiles, so both the
// strided reads and the strided writes stay inside a cache-sized block. A
// worksharing loop: inside a parallel region the team shares the tiles,
// outside one the calling thread does them all.
template <typename T>
void mirror_upper_triangle(T* m, std::size_t n) {
    constexpr std::size_t B = 64;
    // Row tiles are counted rounding up: n = 100 with B = 64 gives rows 0..63 and 64..99. Row tile
    // t walks t + 1 column tiles, so the tiles carry uneven work and use a dynamic schedule.
    const Index tiles = static_cast<Index>((n + B - 1) / B);
#pragma omp for schedule(dynamic, 1)
    for (Index t = 0; t < tiles; ++t) {
        const std::size_t i0 = static_cast<std::size_t>(t) * B;
        const std::size_t i1 = std::min(i0 + B, n);
        for (std::size_t j0 = 0; j0 < i1; j0 += B) {
            const std::size_t j1 = std::min(j0 + B, n);
            for (std::size_t j = j0; j < j1; ++j) {
                const T* src = m + j * n;
                // i starts at max(i0, j + 1), strictly below the diagonal, so each lower cell
                // m[i][j] takes its upper twin m[j][i] and the diagonal is left untouched.
                for (std::size_t i = std::max(i0, j + 1); i < i1; ++i) m[i * n + j] = src[i];
            }
        }
    }
}

// Checks finished tile cells, count per row for rows rows of tile_width cells.
template <typename T>
void check_cells(const T* cells, std::size_t rows, std::size_t count, TileSum kind) {
    constexpr std::size_t W = tile_width<T>;
    for (std::size_t r = 0; r < rows; ++r) {
        // The branch-free scan clears a whole row at once; the per-cell check runs only in a row
        // that holds a NaN or infinity.
        if (!all_finite(cells + r * W, count)) [[unlikely]] {
            for (std::size_t c = 0; c < count; ++c) check_finite_result(cells[r * W + c], tile_sum_word(kind));
        }
    }
}

// Upper triangle (diagonal included) of one set through the tiles, each cell
// mirrored by the iteration that computed it. An iteration takes as many rows
// as a panel has points, so a mirrored piece of a row is one whole cache line.
template <typename T>
void tiled_symmetric(const T* x, std::size_t n, std::size_t dim, TileSum kind, bool on_team, ResultStorage<T>& out) {
    constexpr std::size_t W = tile_width<T>;
    constexpr std::size_t R = tile_rows;
    // block_sums writes whole tiles of R rows, so with W a multiple of R a block of at most W rows
    // stays inside the W * W cells.
    static_assert(W % R == 0);
    // Storage is asked for before the n == 0 return, so an empty set still gets a zero-sized
    // result.
    T* const m = out.allocate(checked_square_size(n, kMatrix));
    if (n == 0) return;
    const CoordinatePanels<T> panels(x, n, dim);
    const Index blocks = static_cast<Index>(panels.count());
    FirstException error;
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
    for (Index b = 0; b < blocks; ++b) {
        error.guard([&] {
            const std::size_t i0 = static_cast<std::size_t>(b) * W;
            const std::size_t rows = std::min(W, n - i0);
            T cells[W * W];
            for (std::size_t p = static_cast<std::size_t>(b); p < panels.count(); ++p) {
                // cells[r * W + c] now holds the distance from point i0 + r to point j0 + c; it is
                // checked before either copy stores it.
                block_sums(kind, x + i0 * dim, rows, panels.panel(p), dim, cells);
                const std::size_t j0 = p * W;
                const std::size_t cols = std::min(W, n - j0);
                check_cells(cells, rows, cols, kind);
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::size_t i = i0 + r;
                    // On the diagonal block only cells c >= r go into row i, so each diagonal cell
                    // is written here exactly once; other blocks copy whole rows.
                    const std::size_t first = p == static_cast<std::size_t>(b) ? r : 0;  // j >= i
                    std::memcpy(m + i * n + j0 + first, cells + r * W + first, (cols - first) * sizeof(T));
                }
                for (std::size_t c = 0; c < cols; ++c) {
                    const std::size_t j = j0 + c;
                    // This is the transpose: row j of the matrix takes this tile's column c,
                    // written as a contiguous run starting at column i0.
                    T* column = m + j * n + i0;
                    // On the diagonal block only r < c crosses over. For example, points i0 + 2
                    // and i0 + 5 give m[i0+2][i0+5] from the row copy and m[i0+5][i0+2] here.
                    const std::size_t end = p == static_cast<std::size_t>(b) ? c : rows;  // i < j
                    for (std::size_t r = 0; r < end; ++r) column[r] = cells[r * W + c];
                }
            }
        });
    }
    error.rethrow();
}

}  // namespace

// Fills a fresh MatrixBuffer through ContainerStorage and the storage overload, then returns it.
template <typename T>
MatrixBuffer<T> DistanceMatrixComputer<T>::compute(ValueSpan<T> points, std::size_t n, std::size_t dim) const {
    MatrixBuffer<T> m;
    ContainerStorage<MatrixBuffer<T>> storage(m);
    compute(points, n, dim, storage);
    return m;
}

template <typename T>
MatrixBuffer<T> DistanceMatrixComputer<T>::compute_pairwise(ValueSpan<T> set_a, std::size_t n_a, ValueSpan<T> set_b,
                                                            std::size_t n_b, std::size_t dim) const {
    MatrixBuffer<T> m;
    ContainerStorage<MatrixBuffer<T>> storage(m);
    compute_pairwise(set_a, n_a, set_b, n_b, dim, storage);
    return m;
}

template <typename T>
void DistanceMatrixComputer<T>::compute(ValueSpan<T> points, std::size_t n, std::size_t dim,
                                        ResultStorage<T>& out) const {
    check_point_span(points, n, dim, kPoints);
    using Metric = typename Config::Metric;
    switch (config.metric) {
        case Metric::EUCLIDEAN:
            // With block_size 64 and use_simd false, n = 64 stays on the tiles and n = 65 takes
            // the blocked path.
            if (!config.use_simd && config.block_size != 0 && n > config.block_size)
                return compute_blocked_euclidean(points, n, dim, config.block_size, out);
            return compute_tiled(points, n, dim, TileSum::euclidean_distance, out);
        case Metric::MANHATTAN:
            return compute_tiled(points, n, dim, TileSum::chunked_absolute_difference, out);
        case Metric::COSINE:
        case Metric::CHEBYSHEV:
            return compute_generic(points, n, dim, out);
    }
    // Reached only when config.metric holds a byte outside the four enumerators; such values get
    // the Euclidean tiles.
    compute_tiled(points, n, dim, TileSum::euclidean_distance, out);
}

template <typename T>
void DistanceMatrixComputer<T>::compute_tiled(ValueSpan<T> points, std::size_t n, std::size_t dim, TileSum kind,
                                              ResultStorage<T>& out) const {
    check_point_span(points, n, dim, kPoints);
    ensure_vector_kernels();
    // The pair count includes the diagonal, so n = 4 gives 10. The product is formed in double so
    // it cannot wrap.
    const double pairs = static_cast<double>(n) * static_cast<double>(n + 1) / 2;
    tiled_symmetric(points.data, n, dim, kind, team_pays(config.use_openmp, pairs, dim, sizeof(T), kTiledMatrixCost),
                    out);
}

template <typename T>
void DistanceMatrixComputer<T>::compute_blocked_euclidean(ValueSpan<T> points, std::size_t n, std::size_t dim,
                                                          std::size_t block, ResultStorage<T>& out) const {
    check_point_span(points, n, dim, kPoints);
    // A block of 0 falls back to 64; compute routes here only for a nonzero block_size.
    const std::size_t B = block == 0 ? 64 : block;
    T* const m = out.allocate(checked_square_size(n, kMatrix));
    const T* x = points.data;
    FirstException error;
    for (std::size_t r0 = 0; r0 < n; r0 += B) {
        const std::size_t r1 = std::min(r0 + B, n);
        // Only block pairs with c0 >= r0 are visited. Each pair gets its own parallel region, with
        // team_pays judged on that pair's size.
        for (std::size_t c0 = r0; c0 < n; c0 += B) {
            const std::size_t c1 = std::min(c0 + B, n);
            const double pairs = static_cast<double>(r1 - r0) * static_cast<double>(c1 - c0);
            const bool on_team = team_pays(config.use_openmp, pairs, dim, sizeof(T), kBlockedMatrixCost);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
            for (Index ri = static_cast<Index>(r0); ri < static_cast<Index>(r1); ++ri) {
                error.guard([&] {
                    const std::size_t r = static_cast<std::size_t>(ri);
                    const T* a = x + r * dim;
                    // c starts at max(c0, r), so only c >= r is computed. Each result lands in
                    // both m[r][c] and m[c][r] (once on the diagonal), so no mirror pass is
                    // needed.
                    for (std::size_t c = std::max(c0, r); c < c1; ++c) {
                        const T* b = x + c * dim;
                        T s = T(0);
                        // One running sum over ascending k, the same order of additions the
                        // squared_difference tiles use per cell.
                        for (std::size_t k = 0; k < dim; ++k) {
                            const T d = a[k] - b[k];
                            s += d * d;
                        }
                        const T d = check_finite_result(static_cast<T>(std::sqrt(s)), kEuclideanWord);
                        m[r * n + c] = d;
                        if (r != c) m[c * n + r] = d;
                    }
                });
            }
            // Rethrown after each block pair, so a failure stops the walk before the next block
            // starts.
            error.rethrow();
        }
    }
}

template <typename T>
void DistanceMatrixComputer<T>::compute_generic(ValueSpan<T> points, std::size_t n, std::size_t dim,
                                                ResultStorage<T>& out) const {
    T* const m = out.allocate(checked_square_size(n, kMatrix));
    const T* x = points.data;
    const auto metric = static_cast<std::uint8_t>(config.metric);
    const double pairs = static_cast<double>(n) * static_cast<double>(n) / 2;
    const bool on_team = team_pays(config.use_openmp, pairs, dim, sizeof(T), kPairRuleCost);
    FirstException error;
#pragma omp parallel num_threads(vorta::region_threads(on_team))
    {
#pragma omp for schedule(dynamic, 1)
        for (Index ii = 0; ii < static_cast<Index>(n); ++ii) {
            error.guard([&] {
                const std::size_t i = static_cast<std::size_t>(ii);
                T* row = m + i * n;
                row[i] = T(0);  // the diagonal is not computed
                for (std::size_t j = i + 1; j < n; ++j) row[j] = pair_distance(x + i * dim, x + j * dim, dim, metric);
            });
        }
        // The rows loop ends in an implicit barrier, so the upper triangle is complete before the
        // mirror reads it. The mirror is skipped once any row has failed.
        if (!error.failed()) mirror_upper_triangle(m, n);
    }
    error.rethrow();
}

template <typename T>
void DistanceMatrixComputer<T>::compute_pairwise(ValueSpan<T> set_a, std::size_t n_a, ValueSpan<T> set_b,
                                                 std::size_t n_b, std::size_t dim, ResultStorage<T>& out) const {
    check_point_span(set_a, n_a, dim, "set_a");
    check_point_span(set_b, n_b, dim, "set_b");
    // Rejects an n_b * n_a that overflows. When either count is 0, zero cells are asked for and
    // nothing else runs.
    const std::size_t count = checked_size_product(n_b, n_a, "pairwise distance matrix");
    T* const m = out.allocate(count);
    if (count == 0) return;
    const T* a = set_a.data;
    const T* b = set_b.data;
    const auto metric = static_cast<std::uint8_t>(config.metric);
    const double pairs = static_cast<double>(n_a) * static_cast<double>(n_b);
    FirstException error;
    // Cosine and Chebyshev go pair by pair, one point of set_a per iteration, each iteration
    // filling its own row of n_b cells.
    if (metric == kMetricCosine || metric == kMetricChebyshev) {
        const bool on_team = team_pays(config.use_openmp, pairs, dim, sizeof(T), kPairRuleCost);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
        for (Index ii = 0; ii < static_cast<Index>(n_a); ++ii) {
            error.guard([&] {
                const std::size_t i = static_cast<std::size_t>(ii);
                T* row = m + i * n_b;
                for (std::size_t j = 0; j < n_b; ++j) row[j] = pair_distance(a + i * dim, b + j * dim, dim, metric);
            });
        }
        error.rethrow();
        return;
    }

    // Euclidean (also every unknown byte: the scalar rule has the same bits) and Manhattan.
    const TileSum kind =
        metric == kMetricManhattan ? TileSum::chunked_absolute_difference : TileSum::euclidean_distance;
    ensure_vector_kernels();
    constexpr std::size_t W = tile_width<T>;
    // Q rows of set_a share each pass over set_b's panels. Q is 8 * tile_rows, so the whole tiles
    // that block_sums writes fit in sums.
    constexpr std::size_t Q = row_block;
    const CoordinatePanels<T> panels(b, n_b, dim);
    // Rounds up: n_a = 70 with Q = 32 gives 3 blocks, the last of them 6 rows.
    const Index blocks = static_cast<Index>((n_a + Q - 1) / Q);
    const bool on_team = team_pays(config.use_openmp, pairs, dim, sizeof(T), kTiledCrossCost);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
    for (Index blk = 0; blk < blocks; ++blk) {
        error.guard([&] {
            const std::size_t i0 = static_cast<std::size_t>(blk) * Q;
            const std::size_t rows = std::min(Q, n_a - i0);
            T sums[Q * W];
            for (std::size_t p = 0; p < panels.count(); ++p) {
                block_sums(kind, a + i0 * dim, rows, panels.panel(p), dim, sums);
                const std::size_t j0 = p * W;
                // j1 clips the last panel at n_b, so only the cells of real points are checked and
                // copied.
                const std::size_t j1 = std::min(j0 + W, n_b);
                for (std::size_t r = 0; r < rows; ++r) {
                    T* row = m + (i0 + r) * n_b;
                    check_cells(sums + r * W, 1, j1 - j0, kind);
                    std::memcpy(row + j0, sums + r * W, (j1 - j0) * sizeof(T));
                }
            }
        });
    }
    error.rethrow();
}

// Explicit instantiations behind the header's extern template declarations.
template class DistanceMatrixComputer<float>;
template class DistanceMatrixComputer<double>;

}  // namespace vorta::algorithms
