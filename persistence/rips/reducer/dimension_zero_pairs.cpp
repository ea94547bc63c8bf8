#include "persistence/rips/reducer/dimension_zero_pairs.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

#include "persistence/shared/union_find.hpp"

namespace vorta::persistence {

namespace {

// Edges per block of the team's filter. Fixed; the pairs do not depend on it.
constexpr std::size_t kFilterBlock = std::size_t{1} << 16;

// Root of x's set, halving the path on the way, while other threads do the
// same and no set is merged: every parent written is an ancestor, so each set
// keeps its tree and its root.
std::int32_t shared_find_root(std::vector<std::int32_t>& parents, std::int32_t x) {
    const auto at = [&](std::int32_t v) { return std::atomic_ref<std::int32_t>(parents[static_cast<std::size_t>(v)]); };
    for (;;) {
        const std::int32_t p = at(x).load(std::memory_order_relaxed);
        if (p == x) return x;
        const std::int32_t g = at(p).load(std::memory_order_relaxed);
        if (g != p) at(x).store(g, std::memory_order_relaxed);
        x = g;
    }
}

}  // namespace

std::vector<char> dimension_zero_pairs(const RipsComplex& c, TeamPlan& team, std::vector<PersistencePair>& pairs) {
    const auto n = static_cast<std::size_t>(c.n());
    const std::size_t edges = c.edges.size();
    std::vector<std::int32_t> parents(n);
    std::iota(parents.begin(), parents.end(), 0);
    std::vector<char> died(n, 0);
    std::vector<char> spanning(edges, 0);
    // On the team, each block of edges is first filtered against the sets
    // joined before it: an edge whose ends lie in one set already joins
    // nothing, so only the others go through the union-find in rank order.
    const bool on_team = team.on_team(static_cast<double>(edges) * kStepsPerEdgeUnion);
    std::vector<char> joined_before(on_team ? std::min(edges, kFilterBlock) : 0, 0);
    std::size_t components = n;
    for (std::size_t lo = 0; lo < edges && components > 1; lo += kFilterBlock) {
        const std::size_t hi = std::min(edges, lo + kFilterBlock);
        if (on_team) {
            const auto count = static_cast<std::int64_t>(hi - lo);
#pragma omp parallel for schedule(static)
            for (std::int64_t k = 0; k < count; ++k) {
                const RipsEdge& e = c.edges[lo + static_cast<std::size_t>(k)];
                joined_before[static_cast<std::size_t>(k)] =
                    shared_find_root(parents, e.u) == shared_find_root(parents, e.v);
            }
        }
        for (std::size_t r = lo; r < hi; ++r) {
            if (on_team && joined_before[r - lo]) continue;
            const RipsEdge& e = c.edges[r];
            const std::int32_t ru = find_root(parents, e.u);
            const std::int32_t rv = find_root(parents, e.v);
            if (ru == rv) continue;
            const std::int32_t root = std::max(ru, rv);
            if (e.length > 0.0) append_pair(pairs, 0.0, e.length, 0);
            parents[static_cast<std::size_t>(root)] = std::min(ru, rv);
            died[static_cast<std::size_t>(root)] = 1;
            spanning[r] = 1;
            // One set left: no later edge joins two.
            if (--components == 1) break;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!died[i] && parents[i] == static_cast<std::int32_t>(i)) {
            append_pair(pairs, 0.0, std::numeric_limits<double>::infinity(), 0);
        }
    }
    return spanning;
}

}  // namespace vorta::persistence
