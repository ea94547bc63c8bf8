/*
 * Builds the radius graph by brute force as a test reference: for_each_edge measures every pair i
 * < j and reports each edge once, in ascending i then j. scalar_upper_rows keeps each edge under
 * its smaller endpoint. scalar_radius_graph stores both directions and flattens the rows into
 * neighbours, lengths and offsets.
 */
#include "tests/native/support/scalar_radius_graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "persistence/rips/euclidean_distance.hpp"

namespace vorta::testing {

namespace {

// Calls edge(i, j, length) for every edge i < j, by ascending i, then j.
template <typename Edge>
void for_each_edge(const double* x, std::size_t dimension, std::size_t n, double radius, Edge&& edge) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = persistence::euclidean_distance(x + i * dimension, x + j * dimension, dimension);
            // isfinite drops NaN or infinite distances, and <= keeps an edge whose length equals
            // the radius exactly.
            if (std::isfinite(d) && d <= radius) edge(i, j, d);
        }
    }
}

}  // namespace

persistence::UpperRows scalar_upper_rows(const double* x, std::size_t dimension, std::size_t n, double radius) {
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows(n);
    for_each_edge(x, dimension, n, radius,
                  [&](std::size_t i, std::size_t j, double d) { rows[i].emplace_back(static_cast<std::int32_t>(j), d); });
    persistence::UpperRows out;
    // No sort is needed here: j was visited in ascending order, so each row is already ascending.
    // Points with no edges still add an empty row.
    for (std::size_t i = 0; i < n; ++i) out.add_row(static_cast<std::int32_t>(i), rows[i]);
    return out;
}

persistence::RadiusGraph scalar_radius_graph(const double* x, std::size_t dimension, std::size_t n, double radius) {
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows(n);
    for_each_edge(x, dimension, n, radius, [&](std::size_t i, std::size_t j, double d) {
        rows[i].emplace_back(static_cast<std::int32_t>(j), d);
        rows[j].emplace_back(static_cast<std::int32_t>(i), d);
    });
    persistence::RadiusGraph g;
    g.n = static_cast<std::int32_t>(n);
    for (auto& row : rows) {
        // The sort orders each row by neighbour index, with length as the tie-break.
        std::sort(row.begin(), row.end());
        for (const auto& [j, d] : row) {
            g.neighbours.push_back(j);
            g.lengths.push_back(d);
        }
        // This records each row's end, so an empty row repeats the previous offset.
        g.offsets.push_back(g.neighbours.size());
    }
    return g;
}

}  // namespace vorta::testing
