#pragma once

#include <cstdint>
#include <vector>

#include "persistence/complex/simplicial_complex.hpp"

namespace vorta::persistence {

// The Vietoris–Rips complex of a set of landmarks: vertices at 0, an edge for
// every landmark pair within max_radius at its length, and every clique of up
// to max_dimension + 2 landmarks at its longest edge. Vertex ids are the
// landmarks' point indices, so pairs refer to points of the whole cloud.
class LandmarkComplex {
public:
    LandmarkComplex(std::vector<double> points, std::uint64_t dim, std::vector<std::uint64_t> landmarks,
                    std::uint64_t max_dimension, double max_radius);

    // Adds the complex. Throws std::invalid_argument for coordinates, limits
    // or landmark indices that no Vietoris–Rips path accepts.
    void build(SimplicialComplex& complex) const;

    std::vector<double> points;
    std::uint64_t dim;
    std::vector<std::uint64_t> landmarks;
    std::uint64_t max_dimension;
    double max_radius;
};

}  // namespace vorta::persistence
