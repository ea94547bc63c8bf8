#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "persistence/complex/simplex.hpp"
#include "persistence/complex/simplicial_complex.hpp"

namespace vorta::persistence {

// The Vietoris–Rips complex of a set of landmarks: vertices at 0, an edge for
// every landmark pair within max_radius at its length, and every clique of up
// to max_dimension + 2 landmarks at its longest edge. Vertex ids are the
// landmarks' point indices, so pairs refer to points of the whole cloud.
class LandmarkComplex {
public:
    // Sorted landmark-number lists of the cliques already added.
    using SeenCliques = std::unordered_set<std::vector<std::size_t>, SimplexKeyHash>;
    // Per landmark number, the landmark numbers joined to it, ascending.
    using Adjacency = std::vector<std::vector<std::size_t>>;

    LandmarkComplex(std::vector<double> points, std::uint64_t dim, std::vector<std::uint64_t> landmarks,
                    std::uint64_t max_dimension, double max_radius);

    // Adds the complex; adds nothing for invalid coordinates, limits or
    // landmark indices.
    void build(SimplicialComplex& complex) const;

    // Cliques of 3 .. max_dimension + 2 landmarks, one clique size after another.
    void expand_cliques(const Adjacency& adjacency, SimplicialComplex& complex) const;

    // Grows `clique` from `candidates` (all joined to every member) until it
    // holds k landmarks, then adds it once.
    void extend_clique(std::vector<std::size_t>& clique, std::vector<std::size_t> candidates, std::size_t k,
                       const Adjacency& adjacency, SeenCliques& seen, SimplicialComplex& complex) const;

    // Euclidean distance of two points; +inf where the sum would overflow.
    double distance(std::uint64_t a, std::uint64_t b) const;

    std::vector<double> points;
    std::uint64_t dim;
    std::vector<std::uint64_t> landmarks;
    std::uint64_t max_dimension;
    double max_radius;

private:
    void add(const std::vector<std::size_t>& members, double filtration, SimplicialComplex& complex) const;
};

}  // namespace vorta::persistence
