#pragma once

// The radius graph: the points as vertices, an edge between two points whose
// distance is finite and at most the radius, with that distance as its
// length. It is what every Vietoris–Rips path hands the cohomology reducer.
// Held in compressed rows (RadiusGraph); the list form (adjacency lists and a
// map of lengths) is what the list-based callers hold, and converts both ways.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

// The radius graph in compressed rows: the neighbours of vertex v are
// neighbours[offsets[v] .. offsets[v + 1]), ascending, each with the length of
// its edge beside it; every edge stands in both rows.
struct RadiusGraph {
    std::int32_t n = 0;
    std::vector<std::size_t> offsets{0};
    std::vector<std::int32_t> neighbours;
    std::vector<double> lengths;

    std::size_t degree(std::int32_t v) const {
        return offsets[static_cast<std::size_t>(v) + 1] - offsets[static_cast<std::size_t>(v)];
    }
    std::size_t edge_count() const { return neighbours.size() / 2; }
};

// The key of edge {lo < hi} in the list form's length map.
inline std::uint64_t edge_key(std::uint64_t lo, std::uint64_t hi) { return (lo << 32) | hi; }

// The radius graph of the n row-major points. Low-dimensional clouds with a
// finite radius search a cell grid, others test all pairs (AllPairsSearch);
// both decide each pair and its length as euclidean_distance does, so the
// graph is the same to the bit. Runs on the default OpenMP team as TeamPlan
// decides for a threshold of `parallel_pairs` pair tests (tests lower it; the
// graph does not depend on it). With `renumber`, a graph from the cell grid
// numbers the points along the grid's cell order, which keeps neighbours
// close in memory; the points keep their numbers otherwise.
RadiusGraph build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                               double parallel_pairs = kParallelPairTests, bool renumber = false);

// The largest difference between the smallest and the largest coordinate of
// one axis over the n row-major points; `lowest`, when given, receives the
// smallest coordinate of each axis. Read on the default team when `on_team`.
double largest_extent(const double* coordinates, std::size_t dimension, std::size_t n, double* lowest = nullptr,
                      bool on_team = false);

// The neighbours j > i of some points i with their lengths, each row
// ascending: what a search finds before the rows are joined into a graph.
struct UpperRows {
    std::vector<std::int32_t> point;
    std::vector<std::uint32_t> count;
    std::vector<std::int32_t> neighbour;
    std::vector<double> length;

    void add_row(std::int32_t i, const std::vector<std::pair<std::int32_t, double>>& row);
};

// The graph of n points from the upper rows of all of them (each point's row
// in exactly one of `units`): compressed rows holding both directions. Joined
// on the default team when `on_team`, to the same rows.
RadiusGraph join_upper_rows(std::size_t n, const std::vector<UpperRows>& units, bool on_team = false);

// The graph in list form: ascending, symmetric adjacency lists and one length
// per edge under edge_key. A listed pair without a length counts as
// infinitely long.
RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::unordered_map<std::uint64_t, double>& edge_lengths);
// The same from lists with the lengths beside them: lengths[v][k] belongs to
// the edge from v to adjacency[v][k].
RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::vector<std::vector<double>>& lengths);

// The radius graph, handed out in list form.
void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths);

}  // namespace vorta::persistence
