#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Settings of the sparsified Vietoris–Rips path.
struct SparsificationConfig {
    std::uint64_t max_dim = 2;
    double max_radius = 1.0;
    bool enable = false;
    std::int32_t threads = 0;
    std::uint64_t min_points = 100;
    double min_reduction = 0.2;
};

// Bit i of word i / 32 is set while vertex i is kept.
struct SparsificationResult {
    std::vector<std::uint32_t> active;
    std::int32_t vertex_count = 0;
    std::int32_t kept_vertices = 0;
};

using NeighbourLists = std::vector<std::vector<std::int32_t>>;
using NeighbourSets = std::vector<std::unordered_set<std::int32_t>>;

// Removes dominated vertices of the radius graph when enabled and worth it,
// then runs the dispatcher on the remaining points; otherwise runs it on all
// of them. Throws std::invalid_argument for a bad radius or edge weight once
// sparsification runs.
std::vector<PersistencePair> compute_rips_sparsified(std::span<const double> points, std::size_t d,
                                                     const SparsificationConfig& config);

// Ascending lists of the pairs whose distance is at most radius.
NeighbourLists build_neighbour_lists(std::span<const double> points, std::size_t n, std::size_t d, double radius);

// Edge lengths, for each i ascending and its listed j > i in list order.
std::vector<double> edge_weights_along_graph(std::span<const double> points, std::size_t n, std::size_t d,
                                             const NeighbourLists& lists);

SparsificationResult sparsify_dominated_vertices(const NeighbourLists& lists, const std::vector<double>& weights,
                                                 double max_radius);

// (dominator << 32) | dominated for each adjacent pair where one closed
// neighbourhood lies inside the other, the smaller vertex tried as dominated first.
std::vector<std::uint64_t> collect_dominated_pairs(const NeighbourLists& lists, std::size_t n);

// Every neighbour of u other than v is in the set of v.
bool neighbourhood_included(std::int32_t u, std::int32_t v, const NeighbourLists& lists, const NeighbourSets& sets);

void remove_dominated_vertex(std::int32_t dominated, std::int32_t dominator, NeighbourLists& lists, NeighbourSets& sets,
                             std::vector<std::uint32_t>& active);

}  // namespace vorta::persistence
