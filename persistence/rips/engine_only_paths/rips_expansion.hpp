#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "persistence/complex/simplex.hpp"
#include "persistence/complex/simplicial_complex.hpp"

namespace vorta::persistence {

// Sorted vertex lists of the cliques already inserted by an expansion.
using CliqueFilter = std::unordered_set<std::vector<std::int32_t>, SimplexKeyHash>;

// Fills a complex with every clique of a radius graph up to
// max_dimension + 2 vertices, each filtered by its longest edge. Owns nothing:
// the neighbour lists (ascending, symmetric) and their edge lengths stay the
// caller's; the clique search reads a copy of them in compressed rows while
// it runs. Graph vertex v enters the complex as vertex_ids[v], or as v itself
// without that list.
struct RipsExpansion {
    const std::vector<std::vector<std::int32_t>>* adjacency = nullptr;
    // lengths[v][k]: the length of the edge from v to adjacency[v][k].
    const std::vector<std::vector<double>>* lengths = nullptr;
    const std::vector<std::int32_t>* vertex_ids = nullptr;
    std::size_t max_dimension = 0;
    double max_radius = 0.0;

    // Vertices and edges on the calling thread, then one OpenMP region per
    // clique size, so all cliques of one size enter before any larger one.
    // Within a size the insertion order follows thread timing; the set does not.
    void expand(std::size_t n, SimplicialComplex& complex, CliqueFilter& filter) const;
};

}  // namespace vorta::persistence
