#pragma once

#include <cstddef>
#include <vector>

#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Dimension 0 as the higher dimensions need it: per rank whether the edge
// joined two components (those are the pivots of dimension 0, which clear
// their edges), and how many components are left.
struct SpanningEdges {
    std::vector<char> spanning;
    std::size_t components = 0;
};

// Union-find over the complex's edges by rank; the root with the larger
// number dies. The complex finds its spanning edges so as it is made.
SpanningEdges spanning_edges(const RipsComplex& c);

// Appends dimension 0's pairs: the finite ones, one per spanning edge by
// rank, then the essential ones, one per component left. They are written
// last, once the higher dimensions are done, so that they take no memory
// while those run.
void append_dimension_zero_pairs(const RipsComplex& c, std::vector<PersistencePair>& pairs);

}  // namespace vorta::persistence
