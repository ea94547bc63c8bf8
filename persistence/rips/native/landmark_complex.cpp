/*
 * Builds a Vietoris–Rips complex on the chosen landmark points only and writes it into a caller's
 * SimplicialComplex. build validates the cloud and the indices, joins landmark pairs within
 * max_radius into sorted adjacency lists, adds vertices and edges, then calls expand_cliques. That
 * function tries each clique size in turn from every landmark, and extend_clique grows cliques
 * depth first by intersecting candidate lists. A seen set shared through the recursion adds each
 * clique once, and add turns landmark numbers into point indices.
 */
#include "persistence/rips/native/landmark_complex.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "persistence/platform/determinism_contract.hpp"
#include "persistence/rips/native/landmark_selection.hpp"

namespace vorta::persistence {

namespace {

// Bound for landmark point indices, which become int32 vertex ids, and for max_dimension.
constexpr std::uint64_t kInt32Max = 2147483647ULL;

}  // namespace

LandmarkComplex::LandmarkComplex(std::vector<double> points_, std::uint64_t dim_,
                                 std::vector<std::uint64_t> landmarks_, std::uint64_t max_dimension_,
                                 double max_radius_)
    : points(std::move(points_)),
      dim(dim_),
      landmarks(std::move(landmarks_)),
      max_dimension(max_dimension_),
      max_radius(max_radius_) {}

// A NaN or overflowing length comes back as +inf, so an isfinite test or a radius comparison
// rejects it.
double LandmarkComplex::distance(std::uint64_t a, std::uint64_t b) const {
    const double length = std::sqrt(guarded_squared_distance(points.data() + a * dim, points.data() + b * dim, dim));
    return std::isfinite(length) ? length : std::numeric_limits<double>::infinity();
}

void LandmarkComplex::add(const std::vector<std::size_t>& members, double filtration,
                          SimplicialComplex& complex) const {
    std::vector<std::int32_t> vertices;
    vertices.reserve(members.size());
    // Landmark numbers are positions in landmarks; the simplex is built on the point indices
    // stored at those positions.
    for (const std::size_t number : members) vertices.push_back(static_cast<std::int32_t>(landmarks[number]));
    complex.add_simplex(normalized_simplex(std::move(vertices)), filtration, DeterminismContract{});
}

void LandmarkComplex::build(SimplicialComplex& complex) const {
    // Each early return leaves the complex untouched; this one also keeps the divisions by dim
    // below from dividing by zero.
    if (dim == 0) return;
    if (std::isnan(max_radius) || std::isinf(max_radius) || max_radius < 0.0) return;
    if (max_dimension > kInt32Max) return;
    if (points.size() % dim != 0) return;
    const std::uint64_t n = points.size() / dim;
    // With |x| <= bound each difference is at most 2 * bound, so each square is at most DBL_MAX /
    // (4 * dim) and a sum over dim coordinates stays at or below DBL_MAX / 4.
    const double bound = 0.25 * std::sqrt(DBL_MAX / static_cast<double>(dim));
    for (const double x : points) {
        if (!std::isfinite(x) || std::fabs(x) > bound) return;
    }
    for (const std::uint64_t index : landmarks) {
        if (index >= n || index > kInt32Max) return;
    }

    const std::size_t count = landmarks.size();
    Adjacency adjacency(count);
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = a + 1; b < count; ++b) {
            const double d = distance(landmarks[a], landmarks[b]);
            if (std::isfinite(d) && d <= max_radius) {
                adjacency[a].push_back(b);
                adjacency[b].push_back(a);
            }
        }
    }
    // upper_bound in expand_cliques and binary_search in extend_clique both need ascending lists.
    for (auto& list : adjacency) std::sort(list.begin(), list.end());

    for (std::size_t i = 0; i < count; ++i) add({i}, 0.0, complex);
    for (std::size_t i = 0; i < count; ++i) {
        for (const std::size_t g : adjacency[i]) {
            if (g <= i) continue;
            const double d = distance(landmarks[i], landmarks[g]);
            if (std::isfinite(d)) add({i, g}, d, complex);
        }
    }
    // Fewer than three landmarks cannot form a triangle.
    if (count >= 3) expand_cliques(adjacency, complex);
}

void LandmarkComplex::expand_cliques(const Adjacency& adjacency, SimplicialComplex& complex) const {
    const std::size_t count = landmarks.size();
    SeenCliques seen;
    seen.reserve(8 * count);
    // max_dimension is at most 2^31 - 1, so adding 2 cannot overflow. For example, max_dimension 2
    // with 10 landmarks tries sizes 3 and 4.
    const std::size_t k_max = static_cast<std::size_t>(std::min<std::uint64_t>(max_dimension + 2, count));
    std::vector<std::size_t> clique;
    for (std::size_t k = 3; k <= k_max; ++k) {
        for (std::size_t v = 0; v < count; ++v) {
            clique.assign(1, v);
            const auto& list = adjacency[v];
            // Only neighbours above v are candidates, and extend_clique pops the largest and keeps
            // only the candidates left below it. So each clique is reached from its smallest
            // member, in a single descending order.
            std::vector<std::size_t> candidates(std::upper_bound(list.begin(), list.end(), v), list.end());
            extend_clique(clique, std::move(candidates), k, adjacency, seen, complex);
        }
    }
}

void LandmarkComplex::extend_clique(std::vector<std::size_t>& clique, std::vector<std::size_t> candidates,
                                    std::size_t k, const Adjacency& adjacency, SeenCliques& seen,
                                    SimplicialComplex& complex) const {
    if (clique.size() == k) {
        // The filtration is the longest pairwise distance, recomputed from the coordinates rather
        // than read from the graph.
        double longest = 0.0;
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = a + 1; b < k; ++b) {
                const double d = distance(landmarks[clique[a]], landmarks[clique[b]]);
                if (d > longest) longest = d;
            }
        }
        if (!std::isfinite(longest) || longest > max_radius) return;
        std::vector<std::size_t> key = clique;
        std::sort(key.begin(), key.end());
        // seen is keyed on the sorted landmark numbers, so a clique already added is skipped.
        if (seen.insert(key).second) add(key, longest, complex);
        return;
    }
    std::vector<std::size_t> next;
    while (!candidates.empty()) {
        const std::size_t w = candidates.back();
        candidates.pop_back();
        const auto& list = adjacency[w];
        next.clear();
        // Keeping only the candidates joined to w preserves the rule that every candidate is
        // joined to every clique member.
        for (const std::size_t c : candidates) {
            if (std::binary_search(list.begin(), list.end(), c)) next.push_back(c);
        }
        clique.push_back(w);
        extend_clique(clique, next, k, adjacency, seen, complex);
        // Popping w restores the clique for the next candidate; a branch whose candidates run out
        // before reaching k adds nothing.
        clique.pop_back();
    }
}

}  // namespace vorta::persistence
