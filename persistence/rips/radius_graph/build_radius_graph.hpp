#pragma once

// The radius graph of a cloud: which of its two searches runs (the cell grid
// or the all-pairs search), on how much of the OpenMP team, and the join of
// what it finds. Both searches decide each pair and its length as
// euclidean_distance does, so the graph is the same to the bit whichever runs.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

// The radius graph of the n row-major points. Low-dimensional clouds with a
// finite radius search a cell grid, others test all pairs (AllPairsSearch).
// Runs on the default OpenMP team as TeamPlan decides for a threshold of
// `team_steps` (tests lower it; the graph does not depend on it). With `renumber`, a graph from the cell grid numbers the points along
// the grid's cell order, which keeps neighbours close in memory; the points
// keep their numbers otherwise.
RadiusGraph build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                               double team_steps = kTeamSteps, bool renumber = false);

// The radius graph, handed out in list form.
void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths);

}  // namespace vorta::persistence
