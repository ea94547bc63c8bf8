#pragma once

#include <cstddef>

#include "persistence/complex/flat_complex.hpp"
#include "persistence/values/persistence_diagram.hpp"

namespace vorta::persistence {

// Persistence of a complex filtered by dimension (vertices 0, edges 1, ...):
// the diagram that compute_exact_persistence gives for the same simplices,
// pair for pair with the same indices, order and column-addition count, the
// count being that of the plain left-to-right reduction. The complex is used
// up: its tables are sorted and released as the reduction moves up through
// the dimensions.
PersistenceDiagram compute_flat_complex_persistence(FlatComplex& complex, std::size_t max_dim);

}  // namespace vorta::persistence
