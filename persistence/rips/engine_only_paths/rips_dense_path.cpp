/*
 * Runs the dense Vietoris–Rips path: the full distance matrix is copied into per-point rows,
 * filtered into a radius graph, and the rows are freed before a clique expansion fills a
 * simplicial complex whose exact persistence gives the pairs. dense_distance_rows_options picks
 * the matrix layout from a saturating estimate of the bytes held by coordinates and matrix. Inputs
 * below small_max_points or above dense_max_points leave for other paths before any matrix is
 * built. Pairs above max_dim are dropped and the rest ordered by (dimension, birth, death).
 */
#include "persistence/rips/engine_only_paths/rips_dense_path.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

#include "persistence/complex/exact_persistence_engine.hpp"
#include "persistence/complex/simplicial_complex.hpp"
#include "persistence/rips/engine_only_paths/parallel_distance_matrix.hpp"
#include "persistence/rips/engine_only_paths/rips_expansion.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_path_limits.hpp"
#include "persistence/rips/rips_small_path.hpp"

namespace vorta::persistence {

namespace {

// 2^25 bytes, the estimate at which the chunked builder is chosen.
constexpr std::uint64_t chunked_threshold = 33554432;  // 32 MiB

// 8 * a * b bytes, saturating at the largest 64-bit value.
std::uint64_t bytes_of(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // a * b would overflow, so the byte count saturates; e.g. a = 2^33, b = 2^32 returns the top
    // value.
    if (a != 0 && b > top / a) return top;
    const std::uint64_t count = a * b;
    // The multiplication by 8 saturates the same way.
    return count > top / 8 ? top : 8 * count;
}

}  // namespace

DistanceRowsOptions dense_distance_rows_options(std::size_t n, std::size_t d) {
    const std::uint64_t coordinates = bytes_of(n, d);
    const std::uint64_t matrix = bytes_of(n, n);
    // The sum saturates too, so an overflowing estimate still selects the chunked builder.
    const std::uint64_t estimate = coordinates > std::numeric_limits<std::uint64_t>::max() - matrix
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : coordinates + matrix;
    DistanceRowsOptions options;
    // Example with d = 3: n = 2000 gives 48,000 + 32,000,000 bytes, below 33,554,432, so tiles; n
    // = 2100 gives 50,400 + 35,280,000, so chunks.
    options.parallel = estimate >= chunked_threshold;
    // hardware_concurrency may return 0 when unknown, which also yields one chunk.
    options.chunks = options.parallel && std::thread::hardware_concurrency() > 16 ? 2 : 1;
    return options;
}

void compute_distance_rows(const std::vector<double>& points, std::size_t d, std::size_t n,
                           std::vector<std::vector<double>>& rows, const DistanceRowsOptions& options) {
    rows.clear();
    // Both builders produce the same values; only the memory walk differs.
    const std::vector<double> matrix = options.parallel ? compute_distance_matrix_chunked(points, d, n, options.chunks)
                                                        : compute_distance_matrix_tiled(points, d, n, 0);
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Row i is the slice [i * n, i * n + n) of the flat matrix, copied out; the flat matrix is
        // freed only on return, so both exist at the peak.
        const auto first = matrix.begin() + static_cast<std::ptrdiff_t>(i * n);
        rows.emplace_back(first, first + static_cast<std::ptrdiff_t>(n));
    }
}

void radius_graph_from_rows(const std::vector<std::vector<double>>& rows, double max_radius,
                            std::vector<std::vector<std::int32_t>>& adjacency,
                            std::vector<std::vector<double>>& lengths) {
    const std::size_t n = rows.size();
    adjacency.assign(n, {});
    lengths.assign(n, {});
    // Row i is walked in column order, so every list comes out ascending.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double dist = rows[i][j];
            // Self pairs and non-finite distances are skipped and the radius is inclusive; the
            // matrix is symmetric, so j lists i whenever i lists j.
            if (j != i && std::isfinite(dist) && dist <= max_radius) {
                adjacency[i].push_back(static_cast<std::int32_t>(j));
                lengths[i].push_back(dist);
            }
        }
    }
}

std::vector<PersistencePair> compute_rips_dense(std::span<const double> points, std::size_t d,
                                                const PersistenceEngineConfig& config) {
    return rips_dense_path(check_bounded_rips_input(points, d, config));
}

std::vector<PersistencePair> rips_dense_path(const CheckedRipsInput& input) {
    const std::size_t n = input.n();
    // Below small_max_points the small-input path takes over; above dense_max_points the general
    // dispatcher does.
    if (n < small_max_points) return rips_small_path(input);
    if (n > dense_max_points) return rips_persistence(input);
    const std::size_t d = input.dimension();
    const PersistenceEngineConfig& config = input.config();

    std::vector<std::vector<double>> rows;
    {
        // compute_distance_rows takes a std::vector, so the span is copied; the block scope frees
        // the copy before the graph is built.
        const std::vector<double> copy(input.points().begin(), input.points().end());
        compute_distance_rows(copy, d, n, rows, dense_distance_rows_options(n, d));
    }

    std::vector<std::vector<std::int32_t>> adjacency;
    std::vector<std::vector<double>> lengths;
    radius_graph_from_rows(rows, config.max_radius, adjacency, lengths);
    // The rows take 8 n^2 bytes; the graph holds every length still needed.
    std::vector<std::vector<double>>().swap(rows);

    SimplicialComplex complex;
    CliqueFilter filter;
    // Room for 16 cliques per point before the set rehashes.
    filter.reserve(16 * n);
    // No vertex_ids list, so graph vertex i enters the complex as vertex i.
    const RipsExpansion expansion{&adjacency, &lengths, nullptr, static_cast<std::size_t>(config.max_dim),
                                  config.max_radius};
    expansion.expand(n, complex, filter);
    // The filter is freed before the persistence engine runs.
    CliqueFilter().swap(filter);

    std::vector<PersistencePair> pairs =
        compute_exact_persistence(complex, static_cast<std::size_t>(config.max_dim)).pairs;
    const auto top = static_cast<std::int32_t>(config.max_dim);
    std::erase_if(pairs, [top](const PersistencePair& p) { return p.dimension > top; });
    // std::tie compares dimension first, then birth, then death, so ties within a dimension are
    // broken deterministically.
    std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

}  // namespace vorta::persistence
