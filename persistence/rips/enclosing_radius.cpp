#include "persistence/rips/enclosing_radius.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/reducer/reducer_building_blocks.hpp"
#include "persistence/rips/team_plan.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Lengths up to which a key's rounding to 1e-6 stays within 1e-6 of the
// length and maps a rounded value back to itself.
constexpr double kLargestLength = 2e8;

// Points per unit of parallel work; the result is a min of exact maxima and
// does not depend on how the points are split.
constexpr std::int64_t kChunk = 64;

}  // namespace

double enclosing_radius(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        double parallel_pairs) {
    if (n < 2 || dimension == 0) return kInf;
    // Two points farther apart than 2 max_radius along one axis leave no point
    // within max_radius of both (with a margin for the rounding of the sums).
    if (largest_extent(coordinates, dimension, n) > 2.0 * max_radius * (1.0 + 1e-9)) return kInf;
    const auto count = static_cast<std::int64_t>(n);
    const std::int64_t chunks = (count + kChunk - 1) / kChunk;
    double best = kInf;
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dimension);
    const bool on_team = TeamPlan(parallel_pairs).on_team(pairs);
#pragma omp parallel for schedule(dynamic, 1) reduction(min : best) num_threads(vorta::region_threads(on_team))
    for (std::int64_t c = 0; c < chunks; ++c) {
        for (std::int64_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) {
            const double* xi = coordinates + static_cast<std::size_t>(i) * dimension;
            // A point whose distances pass the best so far is not the centre.
            double farthest = 0.0;
            for (std::size_t j = 0; j < n && farthest < best; ++j) {
                if (j == static_cast<std::size_t>(i)) continue;
                farthest = std::max(farthest, euclidean_distance(xi, coordinates + j * dimension, dimension));
            }
            best = std::min(best, farthest);
        }
    }
    return best <= max_radius ? best : kInf;
}

double enclosing_radius(const NeighbourhoodGraph& graph, double max_radius, bool on_team) {
    const auto n = static_cast<std::size_t>(graph.n);
    double best = kInf;
    const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(dynamic, 64) reduction(min : best) num_threads(vorta::region_threads(on_team))
    for (std::int64_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::size_t>(i);
        if (graph.offsets[v + 1] - graph.offsets[v] + 1 != n) continue;
        double farthest = 0.0;
        for (std::size_t s = graph.offsets[v]; s < graph.offsets[v + 1]; ++s) {
            // A NaN or overlong edge is no edge: the vertex is no centre.
            const double h = graph.lengths[s];
            farthest = h <= max_radius ? std::max(farthest, h) : kInf;
        }
        best = std::min(best, farthest);
    }
    return n >= 2 && best <= max_radius ? best : kInf;
}

double radius_below_cone(double max_radius, double enclosing, double longest) {
    if (!(enclosing < max_radius)) return max_radius;
    // Keys hold such lengths exactly: only the enclosing radius rounds to itself.
    if (enclosing >= kExactFiltrations) return enclosing;
    // Where its key rounds below the noise floor, so does every death up to
    // the cut: all pairs of dimension 1 and above are dropped, and the complex
    // ends in a cone either way, so cutting at the enclosing radius itself
    // leaves the same pairs.
    const WideFiltrationKey limit = encode_wide_filtration_key(enclosing, 0);
    if (decode_wide_filtration_key(limit) < short_pair_length) return enclosing;
    if (!(longest <= kLargestLength)) return max_radius;
    // The largest length whose key rounds to the enclosing radius's value or
    // below; the bit patterns of non-negative doubles order like the values.
    std::uint64_t lo = std::bit_cast<std::uint64_t>(enclosing);
    std::uint64_t hi = std::bit_cast<std::uint64_t>(2.0 * kLargestLength);
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (encode_wide_filtration_key(std::bit_cast<double>(mid), 0) >= limit) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return std::min(max_radius, std::bit_cast<double>(lo));
}

}  // namespace vorta::persistence
