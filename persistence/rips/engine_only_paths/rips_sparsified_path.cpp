/*
 * Shrinks a point cloud before Vietoris–Rips persistence by removing vertices whose closed
 * neighbourhood in the radius graph lies inside a neighbour's. build_neighbour_lists makes the
 * graph. collect_dominated_pairs reads (dominator, dominated) pairs off working lists, and
 * sparsify_dominated_vertices applies them round by round through remove_dominated_vertex, which
 * shares the lists, their hash-set copies and the active bitmask. compute_rips_sparsified runs
 * this chain only when it is enabled and the cloud is large enough, then passes either the kept
 * points or the whole checked input to the persistence dispatcher.
 */
#include "persistence/rips/engine_only_paths/rips_sparsified_path.hpp"

#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/rips_input.hpp"

#include <bit>
#include <cmath>
#include <stdexcept>

#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_engine_config.hpp"

namespace vorta::persistence {

namespace {

// Reads bit v % 32 of word v / 32; v must be below 32 times the word count.
bool is_active(const std::vector<std::uint32_t>& active, std::uint64_t v) { return (active[v / 32] >> (v % 32)) & 1U; }

// Hash-set copies of the lists, so neighbourhood_included tests membership without scanning a
// list.
NeighbourSets sets_of(const NeighbourLists& lists) {
    NeighbourSets sets(lists.size());
    for (std::size_t v = 0; v < lists.size(); ++v) sets[v].insert(lists[v].begin(), lists[v].end());
    return sets;
}

}  // namespace

// Tests each of the n(n-1)/2 pairs once. List i receives its smaller neighbours during earlier
// rows and its larger ones in its own row, both increasing, so it stays ascending. A distance
// exactly equal to radius makes an edge.
NeighbourLists build_neighbour_lists(std::span<const double> points, std::size_t n, std::size_t d, double radius) {
    NeighbourLists lists(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (euclidean_distance(points.data() + i * d, points.data() + j * d, d) <= radius) {
                lists[i].push_back(static_cast<std::int32_t>(j));
                lists[j].push_back(static_cast<std::int32_t>(i));
            }
        }
    }
    return lists;
}

std::vector<double> edge_weights_along_graph(std::span<const double> points, std::size_t n, std::size_t d,
                                             const NeighbourLists& lists) {
    std::vector<double> weights;
    for (std::size_t i = 0; i < n; ++i) {
        for (const std::int32_t j : lists[i]) {
            // Each edge sits in both lists; keeping only j > i records its length once.
            if (static_cast<std::size_t>(j) <= i) continue;
            weights.push_back(
                euclidean_distance(points.data() + i * d, points.data() + static_cast<std::size_t>(j) * d, d));
        }
    }
    return weights;
}

// u is taken to be adjacent to v, so skipping v and not testing u itself amounts to N[u] ⊆ N[v]
// for closed neighbourhoods.
bool neighbourhood_included(std::int32_t u, std::int32_t v, const NeighbourLists& lists, const NeighbourSets& sets) {
    const auto& of_v = sets[static_cast<std::size_t>(v)];
    for (const std::int32_t w : lists[static_cast<std::size_t>(u)]) {
        if (w != v && !of_v.contains(w)) return false;
    }
    return true;
}

std::vector<std::uint64_t> collect_dominated_pairs(const NeighbourLists& lists, std::size_t n) {
    const NeighbourSets sets = sets_of(lists);
    std::vector<std::uint64_t> pairs;
    for (std::size_t j = 0; j < n; ++j) {
        const auto u = static_cast<std::int32_t>(j);
        for (const std::int32_t v : lists[j]) {
            if (v < u) continue;
            // With equal neighbourhoods the smaller vertex u is the dominated one; for example,
            // edge 2–5 gives (5 << 32) | 2.
            if (neighbourhood_included(u, v, lists, sets)) {
                pairs.push_back((static_cast<std::uint64_t>(v) << 32) | static_cast<std::uint64_t>(u));
            } else if (neighbourhood_included(v, u, lists, sets)) {
                pairs.push_back((static_cast<std::uint64_t>(u) << 32) | static_cast<std::uint64_t>(v));
            }
        }
    }
    return pairs;
}

void remove_dominated_vertex(std::int32_t dominated, std::int32_t dominator, NeighbourLists& lists, NeighbourSets& sets,
                             std::vector<std::uint32_t>& active) {
    const auto a = static_cast<std::size_t>(dominated);
    const auto b = static_cast<std::size_t>(dominator);
    // A vertex already removed by an earlier pair of the round is left alone.
    if (!is_active(active, a)) return;
    active[a / 32] &= ~(1U << (a % 32));
    // A pair collected at the start of a round can be out of date. If the dominated vertex acted
    // as a dominator earlier in the round, it may have gained neighbours outside the dominator's
    // set, and those are joined to the dominator here, symmetrically in lists and sets.
    for (const std::int32_t w : lists[a]) {
        const auto wi = static_cast<std::size_t>(w);
        if (!is_active(active, wi) || w == dominator || sets[b].contains(w)) continue;
        lists[b].push_back(w);
        lists[wi].push_back(dominator);
        sets[b].insert(w);
        sets[wi].insert(dominator);
    }
    // Other lists keep their entries for the removed vertex; pairs naming it
    // are skipped by the active test.
    lists[a].clear();
    sets[a].clear();
}

SparsificationResult sparsify_dominated_vertices(const NeighbourLists& lists, const std::vector<double>& weights,
                                                 double max_radius) {
    if (!std::isfinite(max_radius) || max_radius <= 0.0) {
        throw std::invalid_argument("Maximum radius must be finite and greater than 0");
    }
    for (const double w : weights) {
        if (!std::isfinite(w) || w < 0.0) throw std::invalid_argument("Edge weights must be finite and non-negative");
    }
    SparsificationResult result;
    const std::size_t n = lists.size();
    // Vertex numbers travel as 32-bit halves and int32 values, so from 2^31 vertices on nothing is
    // removed and vertex_count stays 0.
    if (n >= (std::size_t{1} << 31)) return result;

    NeighbourLists work = lists;
    NeighbourSets sets = sets_of(work);
    // All bits start set, and the last word keeps only its n % 32 low bits so that popcount counts
    // real vertices; for example, n = 40 gives a second word of 0xFF.
    result.active.assign((n + 31) / 32, 0xFFFFFFFFU);
    if (n % 32 != 0) result.active.back() = (1U << (n % 32)) - 1U;

    // Pairs are collected again from the updated lists each round, for at most n rounds.
    for (std::size_t round = 0; round < n; ++round) {
        const std::vector<std::uint64_t> pairs = collect_dominated_pairs(work, n);
        if (pairs.empty()) break;
        for (const std::uint64_t pair : pairs) {
            const auto dominator = static_cast<std::int32_t>(pair >> 32);
            const auto dominated = static_cast<std::int32_t>(pair & 0xFFFFFFFFULL);
            // Both ends must still be active, because entries for removed vertices remain in other
            // lists and an earlier pair may have removed either end.
            if (is_active(result.active, static_cast<std::size_t>(dominated)) &&
                is_active(result.active, static_cast<std::size_t>(dominator))) {
                remove_dominated_vertex(dominated, dominator, work, sets, result.active);
            }
        }
    }
    result.vertex_count = static_cast<std::int32_t>(n);
    std::int32_t kept = 0;
    for (const std::uint32_t word : result.active) kept += std::popcount(word);
    result.kept_vertices = kept;
    return result;
}

std::vector<PersistencePair> compute_rips_sparsified(std::span<const double> points, std::size_t d,
                                                     const SparsificationConfig& config) {
    const std::size_t n = d == 0 ? 0 : points.size() / d;
    PersistenceEngineConfig inner = default_engine_config(n, d);
    inner.max_dim = config.max_dim;
    inner.max_radius = config.max_radius;
    inner.threads = static_cast<std::uint64_t>(static_cast<std::int64_t>(config.threads));
    inner.strategy = RipsStrategy::AUTO;
    // The input is checked once, before any graph is built, and the checked form serves the
    // fallback.
    const CheckedRipsInput input = check_rips_input(points, d, inner);

    if (config.enable && n >= config.min_points) {
        const NeighbourLists lists = build_neighbour_lists(points, n, d, config.max_radius);
        const std::vector<double> weights = edge_weights_along_graph(points, n, d, lists);
        const SparsificationResult result = sparsify_dominated_vertices(lists, weights, config.max_radius);
        // With 100 points and 70 kept the reduction is 0.3, which passes the default min_reduction
        // of 0.2. An empty result gives 0/0, a NaN that fails the comparison and so falls back to
        // the full input.
        const double reduction =
            1.0 - static_cast<double>(result.kept_vertices) / static_cast<double>(result.vertex_count);
        if (reduction >= config.min_reduction && result.kept_vertices > 0) {
            std::vector<double> kept_points;
            kept_points.reserve(static_cast<std::size_t>(result.kept_vertices) * d);
            // Kept points are copied in ascending index order, d coordinates each.
            for (std::size_t i = 0; i < n; ++i) {
                if (!is_active(result.active, i)) continue;
                kept_points.insert(kept_points.end(), points.begin() + static_cast<std::ptrdiff_t>(i * d),
                                   points.begin() + static_cast<std::ptrdiff_t>((i + 1) * d));
            }
            // No pair names a point of the reduced buffer (births and deaths
            // are lengths, the index fields -1 or simplex positions), so the
            // pairs need no translation back to input indices.
            return compute_rips_persistence(kept_points, d, inner);
        }
    }
    return rips_persistence(input);
}

}  // namespace vorta::persistence
