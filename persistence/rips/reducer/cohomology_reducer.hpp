#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/team_plan.hpp"
#include "persistence/values/persistence_diagram.hpp"

namespace vorta::persistence {

// Persistent cohomology of the Vietoris–Rips filtration of a neighbourhood
// graph: every clique whose edges all lie within max_radius is a simplex,
// filtered by its longest edge. Dimension 0 comes from union-find over the
// edges by exact length; each higher dimension from reducing its coboundary
// matrix, whose columns run by exact length in dimension 1 and whose rows, and
// so the deaths, are rounded filtrations; finite pairs shorter than the noise
// floor are left out (FiltrationRule). The simplices above the enclosing radius
// are left out too: the complex is a cone there (radius_below_cone). Runs
// parts of the work on the default OpenMP team; the
// result does not depend on its size. Throws std::overflow_error when simplex
// indices of the requested dimensions fit 64 bits neither as combinations of
// the points nor as positions in the graph's rows, std::length_error
// when the edges outnumber the 32-bit ranks.
PersistenceDiagram compute_rips_cohomology(const RadiusGraph& graph, std::int32_t max_dim, double max_radius);

// The same for a graph whose radius the caller already cut below its cone with
// radius_below_cone (or that has no cone within it): the graph is not searched
// for the cone again.
PersistenceDiagram compute_rips_cohomology_below_cone(const RadiusGraph& graph, std::int32_t max_dim, double radius);

// The same from the graph's list form (radius_graph_from_lists); throws
// std::invalid_argument unless there is one adjacency list per point.
PersistenceDiagram compute_rips_cohomology(std::int32_t n, std::int32_t max_dim, double max_radius,
                                           const std::vector<std::vector<std::int32_t>>& adjacency,
                                           const std::unordered_map<std::uint64_t, double>& edge_lengths);

namespace detail {
// AUTO packs column keys into 64 bits whenever every filtration and simplex
// index of the input fits; WIDE always uses 128-bit keys. Both give the same
// diagram where both apply. ROWS keys as AUTO does, with simplices numbered by
// graph rows however few points there are: the same pairs, in another order.
enum class ReducerKeys { AUTO, WIDE, ROWS };

// How much work a phase needs before it runs on the OpenMP team (TeamPlan).
// The result does not depend on it; tests lower it to run the team's code on
// small input.
struct ParallelThresholds {
    double work = kParallelReducerSteps;
};

// CUT leaves out the simplices above the enclosing radius (the cone, see
// radius_below_cone); KEEP builds them all. Both give the same diagram.
enum class ConeCut { CUT, KEEP };

// Where the complex keeps its edges (RipsComplex::Storage): AUTO in a table
// where the complex is dense and simplices get their combinatorial index,
// else in the graph's rows; ROWS and TABLE choose. All give the same diagram.
enum class EdgeStorage { AUTO, ROWS, TABLE };

PersistenceDiagram compute_rips_cohomology_with_keys(const RadiusGraph& graph, std::int32_t max_dim, double max_radius,
                                                     ReducerKeys keys, const ParallelThresholds& thresholds = {},
                                                     ConeCut cut = ConeCut::CUT, EdgeStorage storage = EdgeStorage::AUTO);
}  // namespace detail

}  // namespace vorta::persistence
