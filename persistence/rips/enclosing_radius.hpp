#pragma once

// The enclosing radius of a Vietoris–Rips filtration: the smallest scale at
// which one vertex is joined to all others. From there on every complex of the
// filtration is a cone over that vertex, so no class of dimension 1 or above
// is born or lives beyond it, and the simplices above it can be left out.

#include <cstddef>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

// Min over the n row-major points of the largest distance to the others, as
// euclidean_distance measures it; +infinity when it exceeds max_radius or
// n < 2. Runs on the default OpenMP team as TeamPlan decides for a threshold
// of `team_steps`.
double enclosing_radius(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        double team_steps = kTeamSteps);

// The same for a graph: min over the vertices joined to every other vertex
// within max_radius of their longest edge; +infinity when there is none. On
// the default team when `on_team`.
double enclosing_radius(const RadiusGraph& graph, double max_radius, bool on_team = false);

// The scale up to which the filtration must be built: max_radius, or below it
// the largest value whose filtration key rounds to no more than the enclosing
// radius's. Cutting at a key boundary keeps every simplex that can share a
// rounded value with one below the enclosing radius, so the column and row
// orders of what is kept stay those of the whole filtration; what is cut off
// holds only pairs that are born and die at one rounded value, which the noise
// floor drops. `longest` is the longest length of the filtration; beyond
// FiltrationRule::kLargestResolved the rounding no longer resolves a step and
// nothing is cut. The cut is the enclosing radius itself where lengths are
// held exactly (from FiltrationRule::kExactFrom on), and where it rounds below
// the noise floor.
double radius_below_cone(double max_radius, double enclosing, double longest);

}  // namespace vorta::persistence
