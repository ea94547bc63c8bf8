#pragma once

// The radius graph by its definition, for the tests of whatever builds it:
// every pair i < j of the n row-major points measured one at a time with
// euclidean_distance, an edge where that is finite and at most the radius.
// Both searches' tests and the clique-complex oracle start from it.

#include <cstddef>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/radius_graph/upper_rows.hpp"

namespace vorta::testing {

// Each point's neighbours above it, ascending, every point a row.
persistence::UpperRows scalar_upper_rows(const double* x, std::size_t dimension, std::size_t n, double radius);

// The whole graph, both directions of every edge in rows of their own making
// (not join_upper_rows, which is under test).
persistence::RadiusGraph scalar_radius_graph(const double* x, std::size_t dimension, std::size_t n, double radius);

}  // namespace vorta::testing
