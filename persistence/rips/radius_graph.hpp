#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vorta::persistence {

// Neighbourhood structure handed to the cohomology reducer: ascending,
// symmetric adjacency lists and one length per edge under the key
// (smaller << 32) | larger.
struct RadiusGraph {
    std::vector<std::vector<std::int32_t>> adjacency;
    std::unordered_map<std::uint64_t, double> edge_lengths;
};

inline std::uint64_t edge_key(std::uint64_t lo, std::uint64_t hi) { return (lo << 32) | hi; }

// Joins every pair of the n row-major points whose distance is finite and at
// most max_radius.
void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths);

}  // namespace vorta::persistence
