#include "persistence/rips/radius_graph/all_pairs/all_pairs_search.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "persistence/rips/radius_graph/grid_dimensions.hpp"

namespace vorta::persistence {

namespace {

using Filter = InnerProductFilter;

// From the first dimension beyond the cell grid's on, the filter pays even
// at radii that keep a few percent of the pairs (measured); clouds of fewer
// coordinates reach all pairs only where the cell grid would test most of
// them, and then so would the filter.
constexpr std::size_t kFilterMinDimension = kGridMaxDimension + 1;

// Steps (team_plan.hpp) per pair, and per pair and coordinate, measured
// exactly and through the filter, for work(); and per coordinate copied.
constexpr double kExactPerPair = 1.2;
constexpr double kExactPerCoordinate = 0.4;
constexpr double kFilteredPerPair = 0.6;
constexpr double kFilteredPerCoordinate = 0.06;
constexpr double kStepsPerCopiedCoordinate = 2;

using Row = AllPairsSearch::Row;

SumBounds bounds(const EdgeRule& rule) { return {rule.stop(), EdgeRule::ceiling()}; }

// Adds j to i's row where the pair's sum makes it an edge.
void settle(const double* points, std::size_t dimension, const EdgeRule& rule, std::size_t i, std::size_t j,
            double sum, Row& row) {
    double length;
    if (rule.joins(sum, points + i * dimension, points + j * dimension, dimension, length)) {
        row.emplace_back(static_cast<std::int32_t>(j), length);
    }
}

// Above this share of the pairs kept, measuring every pair costs less than
// filtering and copying the candidates (measured: about even at 10-15%).
constexpr double kFilterMaxKeptShare = 0.12;

// The share of pairs the filter keeps among those of a few blocks spread
// over the cloud: rows and columns from each quarter.
double kept_share(const Filter& filter, std::size_t n) {
    constexpr std::size_t kSpots = 4;
    std::uint32_t keep[Filter::kBlockRows];
    double kept = 0.0;
    double pairs = 0.0;
    for (std::size_t a = 0; a < kSpots; ++a) {
        const std::size_t first_row = a * n / kSpots / Filter::kRows * Filter::kRows;
        for (std::size_t b = 0; b < kSpots; ++b) {
            const std::size_t first_column = (2 * b + 1) * n / (2 * kSpots) / Filter::kColumns * Filter::kColumns;
            filter.block(first_row, first_column, keep);
            for (std::size_t r = 0; r < Filter::kBlockRows; ++r) {
                kept += __builtin_popcount(keep[r]);
                const std::size_t i = first_row + r;
                const std::size_t from = std::max(i + 1, first_column);
                const std::size_t to = std::min(n, first_column + Filter::kColumns);
                if (i < n && from < to) pairs += static_cast<double>(to - from);
            }
        }
    }
    return pairs > 0.0 ? kept / pairs : 0.0;
}

// The filter's candidates of a unit, measured kSumTasks panels at a time
// in the order given; each point's candidates come ascending, so its row
// comes out ascending.
class CandidateBatch {
public:
    CandidateBatch(const double* points, std::size_t dimension, const EdgeRule& rule, std::size_t first_point,
                   Row* rows)
        : points_(points), dimension_(dimension), rule_(rule), first_(first_point), rows_(rows) {}

    // Point i against `count` (1 to kPanelPoints) points, ascending, copied
    // into a panel. The lanes beyond hold whatever finite values an earlier
    // copy left; their sums are not read.
    void add_points(std::size_t i, const std::int32_t* columns, std::size_t count) {
        if (gathered_.empty()) gathered_.resize(kSumTasks * kPanelPoints * dimension_);
        double* panel = gathered_.data() + count_ * kPanelPoints * dimension_;
        const double* x[kPanelPoints];
        for (std::size_t l = 0; l < kPanelPoints; ++l)
            x[l] = points_ + static_cast<std::size_t>(columns[l < count ? l : 0]) * dimension_;
        if (count == kPanelPoints) {
            for (std::size_t k = 0; k < dimension_; ++k)
                for (std::size_t l = 0; l < kPanelPoints; ++l) panel[k * kPanelPoints + l] = x[l][k];
        } else {
            for (std::size_t k = 0; k < dimension_; ++k)
                for (std::size_t l = 0; l < count; ++l) panel[k * kPanelPoints + l] = x[l][k];
        }
        tasks_[count_] = {points_ + i * dimension_, panel};
        point_[count_] = i;
        listed_[count_] = columns;
        lanes_[count_] = (1u << count) - 1u;
        if (++count_ == kSumTasks) flush();
    }

    void flush() {
        if (count_ == 0) return;
        pair_sums(tasks_.data(), count_, dimension_, bounds(rule_), sums_.data(), open_.data());
        for (std::size_t t = 0; t < count_; ++t) {
            for (unsigned bits = open_[t] & lanes_[t]; bits != 0; bits &= bits - 1) {
                const auto l = static_cast<std::size_t>(__builtin_ctz(bits));
                settle(points_, dimension_, rule_, point_[t], static_cast<std::size_t>(listed_[t][l]),
                       sums_[t * kPanelPoints + l], rows_[point_[t] - first_]);
            }
        }
        count_ = 0;
    }

private:
    const double* points_;
    std::size_t dimension_;
    const EdgeRule& rule_;
    std::size_t first_;
    Row* rows_;
    std::size_t count_ = 0;
    std::array<PairSumTask, kSumTasks> tasks_{};
    std::array<std::size_t, kSumTasks> point_{};
    std::array<const std::int32_t*, kSumTasks> listed_{};
    std::array<unsigned, kSumTasks> lanes_{};
    std::array<double, kSumTasks * kPanelPoints> sums_{};
    std::array<std::uint8_t, kSumTasks> open_{};
    std::vector<double> gathered_;
};

}  // namespace

AllPairsSearch::AllPairsSearch(const double* points, std::size_t dimension, std::size_t n, double max_radius,
                               bool filter, bool on_team)
    : points_(points), dimension_(dimension), n_(n), rule_(max_radius) {
    if (filter && dimension >= kFilterMinDimension) filter_ = Filter::make(points, dimension, n, max_radius, on_team);
    if (filter_ && kept_share(*filter_, n) > kFilterMaxKeptShare) filter_.reset();
    if (!filter_) panels_.emplace(points, n, dimension, on_team);
}

double AllPairsSearch::preparation_work(std::size_t n, std::size_t dimension) {
    return static_cast<double>(n) * static_cast<double>(dimension) * kStepsPerCopiedCoordinate;
}

double AllPairsSearch::least_work(std::size_t n, std::size_t dimension) {
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n);
    return pairs * (kFilteredPerPair + static_cast<double>(dimension) * kFilteredPerCoordinate);
}

double AllPairsSearch::work() const {
    if (filter_) return least_work(n_, dimension_);
    const double pairs = 0.5 * static_cast<double>(n_) * static_cast<double>(n_);
    return pairs * (kExactPerPair + static_cast<double>(dimension_) * kExactPerCoordinate);
}

void AllPairsSearch::search(std::size_t unit, UpperRows& out) const {
    const std::size_t first = unit * kUnitRows;
    const std::size_t last = std::min(n_, first + kUnitRows);
    std::array<Row, kUnitRows> rows;
    if (panels_) {
        measure_every_pair(first, last, rows.data());
    } else {
        measure_candidates(first, last, rows.data());
    }
    for (std::size_t i = first; i < last; ++i) out.add_row(static_cast<std::int32_t>(i), rows[i - first]);
}

void AllPairsSearch::measure_every_pair(std::size_t first, std::size_t last, Row* rows) const {
    // kSumTasks points at a time against runs of panels.
    constexpr std::size_t kRun = 32;
    std::array<double, kRun * kSumTasks * kPanelPoints> sums;
    std::array<std::uint8_t, kRun * kSumTasks> open;
    const std::size_t step = dimension_ * kPanelPoints;
    for (std::size_t i0 = first; i0 < last; i0 += kSumTasks) {
        const std::size_t count = std::min(kSumTasks, last - i0);
        PairSumTask tasks[kSumTasks];
        for (std::size_t p0 = (i0 + 1) / kPanelPoints; p0 < panels_->count(); p0 += kRun) {
            const std::size_t steps = std::min(kRun, panels_->count() - p0);
            for (std::size_t t = 0; t < count; ++t) tasks[t] = {points_ + (i0 + t) * dimension_, panels_->panel(p0)};
            pair_sums(tasks, count, dimension_, bounds(rule_), sums.data(), open.data(), steps, step);
            for (std::size_t t = 0; t < count; ++t) {
                const std::size_t i = i0 + t;
                for (std::size_t s = 0; s < steps; ++s) {
                    const std::size_t column = (p0 + s) * kPanelPoints;
                    unsigned bits = open[s * kSumTasks + t];
                    if (bits == 0) continue;
                    // Only the points above i and below n.
                    if (column <= i) bits &= ~0u << (i + 1 - column);
                    if (column + kPanelPoints > n_) bits &= (1u << (n_ - column)) - 1u;
                    for (; bits != 0; bits &= bits - 1) {
                        const auto l = static_cast<std::size_t>(__builtin_ctz(bits));
                        settle(points_, dimension_, rule_, i, column + l, sums[(s * kSumTasks + t) * kPanelPoints + l],
                               rows[i - first]);
                    }
                }
            }
        }
    }
}

void AllPairsSearch::measure_candidates(std::size_t first, std::size_t last, Row* rows) const {
    // The filter's candidates of each point, ascending, then measured
    // kPanelPoints at a time: few per point, so copying them into a panel
    // reads far less than whole panels would.
    std::array<std::vector<std::int32_t>, kUnitRows> candidates;
    std::uint32_t keep[Filter::kBlockRows];
    for (std::size_t c = first / Filter::kColumns * Filter::kColumns; c < n_; c += Filter::kColumns) {
        filter_->block(first, c, keep);
        for (std::size_t r = 0; r < last - first; ++r) {
            for (std::uint32_t bits = keep[r]; bits != 0; bits &= bits - 1) {
                candidates[r].push_back(static_cast<std::int32_t>(c + static_cast<std::size_t>(__builtin_ctz(bits))));
            }
        }
    }
    CandidateBatch batch(points_, dimension_, rule_, first, rows);
    for (std::size_t i = first; i < last; ++i) {
        const std::vector<std::int32_t>& js = candidates[i - first];
        for (std::size_t at = 0; at < js.size(); at += kPanelPoints)
            batch.add_points(i, js.data() + at, std::min(kPanelPoints, js.size() - at));
    }
    batch.flush();
}

}  // namespace vorta::persistence
