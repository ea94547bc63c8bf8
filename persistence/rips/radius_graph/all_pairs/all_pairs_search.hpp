#pragma once

// The radius graph by testing every pair: each pair i < j of the n row-major
// points whose euclidean_distance is finite and at most the radius, with that
// distance, to the bit. Pairs are measured many at once (pair_sums), after the
// inner-product filter has ruled out those it can prove too far apart; the
// filter is used where it pays and changes no pair either way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "persistence/rips/radius_graph/all_pairs/inner_product_filter.hpp"
#include "persistence/rips/radius_graph/all_pairs/pair_sums.hpp"
#include "persistence/rips/radius_graph/all_pairs/edge_rule.hpp"
#include "persistence/rips/radius_graph/upper_rows.hpp"

namespace vorta::persistence {

class AllPairsSearch {
public:
    // Rows per unit of work: one block of the filter's.
    static constexpr std::size_t kUnitRows = InnerProductFilter::kBlockRows;

    // With `filter` false the filter is never used (tests compare both
    // ways). The points' copies are made on the default team when `on_team`.
    AllPairsSearch(const double* points, std::size_t dimension, std::size_t n, double max_radius, bool filter = true,
                   bool on_team = false);

    // The work of making those copies, in the steps of TeamPlan, and
    // the least work of the search that follows them (with the filter).
    static double preparation_work(std::size_t n, std::size_t dimension);
    static double least_work(std::size_t n, std::size_t dimension);

    std::size_t units() const { return (n_ + kUnitRows - 1) / kUnitRows; }

    // Appends to `out` the rows of upper neighbours of the points of unit u,
    // by ascending point, each row ascending.
    void search(std::size_t unit, UpperRows& out) const;

    // The work of the whole search in the steps of TeamPlan.
    double work() const;

    bool filtered() const { return filter_.has_value(); }

    // A point's upper neighbours with their lengths, as they are found.
    using Row = std::vector<std::pair<std::int32_t, double>>;

private:
    void measure_every_pair(std::size_t first, std::size_t last, Row* rows) const;
    void measure_candidates(std::size_t first, std::size_t last, Row* rows) const;

    const double* points_;
    std::size_t dimension_;
    std::size_t n_;
    EdgeRule rule_;
    // The points in panels where every pair is measured; none under the
    // filter.
    std::optional<CoordinatePanels<double>> panels_;
    std::optional<InnerProductFilter> filter_;
};

}  // namespace vorta::persistence
