#pragma once

// What both searches of the radius graph hand back: for each point, its
// neighbours above it, found in units of work that run apart; and the one
// join that makes the graph of them. It lies below both searches, so that
// neither needs the other.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"

namespace vorta::persistence {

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

}  // namespace vorta::persistence
