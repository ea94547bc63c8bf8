#include "persistence/rips/enclosing_radius.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "persistence/rips/cloud_extent.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Points per unit of parallel work; the result is a min of exact maxima and
// does not depend on how the points are split.
constexpr std::int64_t kChunk = 64;

}  // namespace

double enclosing_radius(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        double team_steps) {
    if (n < 2 || dimension == 0) return kInf;
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dimension);
    const bool on_team = TeamPlan(team_steps).on_team(pairs * kStepsPerPairCoordinate);
    // Two points farther apart than 2 max_radius along one axis leave no point
    // within max_radius of both (with a margin for the rounding of the sums).
    if (largest_extent(coordinates, dimension, n, nullptr, on_team) > 2.0 * max_radius * (1.0 + 1e-9)) return kInf;
    const auto count = static_cast<std::int64_t>(n);
    const std::int64_t chunks = (count + kChunk - 1) / kChunk;
    double best = kInf;
    // Only a centre within max_radius of every point counts: the scan of a
    // point stops at its first distance beyond it, as at one beyond the best.
    const double beyond = std::nextafter(max_radius, kInf);
#pragma omp parallel for schedule(dynamic, 1) reduction(min : best) num_threads(vorta::region_threads(on_team))
    for (std::int64_t c = 0; c < chunks; ++c) {
        for (std::int64_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) {
            const double* xi = coordinates + static_cast<std::size_t>(i) * dimension;
            // A point whose distances pass the best so far is not the centre.
            const double bound = std::min(best, beyond);
            double farthest = 0.0;
            for (std::size_t j = 0; j < n && farthest < bound; ++j) {
                if (j == static_cast<std::size_t>(i)) continue;
                farthest = std::max(farthest, euclidean_distance(xi, coordinates + j * dimension, dimension));
            }
            best = std::min(best, farthest);
        }
    }
    return best <= max_radius ? best : kInf;
}

double enclosing_radius(const RadiusGraph& graph, double max_radius, bool on_team) {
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
    // Such lengths are held exactly: only the enclosing radius rounds to itself.
    if (enclosing >= FiltrationRule::kExactFrom) return enclosing;
    // Where it rounds below the noise floor, so does every death up to the
    // cut: all pairs of dimension 1 and above are dropped, and the complex
    // ends in a cone either way, so cutting at the enclosing radius itself
    // leaves the same pairs.
    if (FiltrationRule::rounded(enclosing) < FiltrationRule::kNoiseFloor) return enclosing;
    if (!(longest <= FiltrationRule::kLargestResolved)) return max_radius;
    // The largest length whose held value is at most the enclosing radius's;
    // the bit patterns of non-negative doubles order like the values.
    const double limit = FiltrationRule::held(enclosing);
    std::uint64_t lo = std::bit_cast<std::uint64_t>(enclosing);
    std::uint64_t hi = std::bit_cast<std::uint64_t>(2.0 * FiltrationRule::kLargestResolved);
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (FiltrationRule::held(std::bit_cast<double>(mid)) <= limit) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return std::min(max_radius, std::bit_cast<double>(lo));
}

}  // namespace vorta::persistence
