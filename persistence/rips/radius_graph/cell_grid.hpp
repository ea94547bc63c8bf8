#pragma once

// The radius graph's search for clouds of few coordinates and a finite
// radius: cells of side at least the radius, so that two points within the
// radius lie in the same or in adjacent cells, and only those pairs are
// measured. The other search is the all-pairs one (all_pairs/); which runs
// is build_radius_graph's choice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/radius_graph/grid_dimensions.hpp"
#include "persistence/rips/radius_graph/upper_rows.hpp"

namespace vorta::persistence {

// Cells of side at least max_radius over a cloud of dimension 1 to
// kMaxDimension. The points are kept by cell along the Z-order curve, with a
// copy of their coordinates in that order, so that a search reads its
// candidates one cell after another.
class CellGrid {
public:
    static constexpr std::size_t kMaxDimension = kGridMaxDimension;

    // With `renumber` the points are known by their place in the cell order.
    // The points are keyed and ordered on the team when `on_team`.
    CellGrid(const double* x, std::size_t dimension, std::size_t n, double max_radius, bool renumber, bool on_team);

    std::size_t cells() const { return keys_.size(); }
    std::size_t points_in(std::size_t c) const { return start_[c + 1] - start_[c]; }

    // Ordered candidate pairs (self pairs included) that a search would test,
    // counted on the team when `on_team`: per fixed run of cells, added up in
    // run order, so that the count is the same for every team.
    double candidate_pairs(bool on_team) const;

    // Rows of upper neighbours within max_radius of every point in cells
    // [first, last), measured with euclidean_distance.
    void search(std::size_t first, std::size_t last, double max_radius, UpperRows& out) const;

private:
    using Cell = std::array<std::int64_t, kMaxDimension>;

    Cell cell_of(const double* x) const;
    template <typename Visit>
    void for_each_adjacent_cell(const Cell& c, Visit&& visit) const;
    void index_cells();
    std::size_t slot_of(std::uint64_t key) const;

    std::size_t dimension_;
    std::array<double, kMaxDimension> lo_{};
    double width_ = 1.0;
    std::vector<std::uint64_t> keys_;   // occupied cells, ascending
    std::vector<std::uint32_t> table_;  // their positions by key (index_cells)
    int shift_ = 63;
    std::vector<std::size_t> start_;    // their ranges in points_
    std::vector<std::int32_t> points_;  // by cell, then index
    std::vector<double> coordinates_;   // the points' coordinates in that order
};

}  // namespace vorta::persistence
