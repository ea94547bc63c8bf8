#pragma once

// Reference persistence for the reducer's tests: the explicit clique complex
// of a small cloud, reduced as a boundary matrix over Z/2.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "persistence/complex/simplicial_complex.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::testing {

// A point cloud turned into the reducer's input.
struct RipsInput {
    std::int32_t n = 0;
    std::vector<std::vector<std::int32_t>> adjacency;
    std::unordered_map<std::uint64_t, double> edge_lengths;
    std::vector<double> lengths;  // n x n, +inf off the graph
    double max_radius = 0.0;
};

// The radius graph (scalar_radius_graph) in list form, and the lengths of all pairs.
RipsInput make_rips_input(const std::vector<std::vector<double>>& points, double max_radius);

// Pairs (birth, death, dimension) of every dimension <= max_dim, from every
// clique of up to max_dim + 2 vertices, filtered by its longest edge.
std::vector<persistence::PersistencePair> clique_complex_persistence(const RipsInput& input, std::int32_t max_dim);

// The same clique complex as a SimplicialComplex, each clique filtered by its
// longest edge, grown one vertex at a time in ascending vertex order on the
// calling thread.
persistence::SimplicialComplex clique_complex(const RipsInput& input, std::size_t max_dim);

// Drops finite pairs shorter than `tolerance`.
std::vector<persistence::PersistencePair> without_short_pairs(std::vector<persistence::PersistencePair> pairs,
                                                              double tolerance = 1e-5);

// Empty when both lists hold the same multiset of (dimension, birth, death)
// within `tolerance`; otherwise a description of the difference.
std::string diagram_difference(const std::vector<persistence::PersistencePair>& actual,
                               const std::vector<persistence::PersistencePair>& expected, double tolerance = 1e-5);

}  // namespace vorta::testing
