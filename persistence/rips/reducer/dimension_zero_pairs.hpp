#pragma once

#include <vector>

#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Dimension 0: union-find over the complex's edges by rank; the root with the
// larger number dies. Appends the pairs, the finite ones by rank and then the
// essential ones by vertex, and returns per rank whether the edge joined two
// components: those are the pivots of dimension 0, which clear their edges.
std::vector<char> dimension_zero_pairs(const RipsComplex& c, std::vector<PersistencePair>& pairs);

}  // namespace vorta::persistence
