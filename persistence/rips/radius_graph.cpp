#include "persistence/rips/radius_graph.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core_common/first_exception.hpp"
#include "core_common/freed_memory.hpp"
#include "core_common/team_threads.hpp"
#include "persistence/rips/all_pairs/all_pairs_search.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/team_plan.hpp"
#include "persistence/rips/total_order_sort.hpp"

namespace vorta::persistence {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Points per unit of parallel work. Fixed, so that nothing about the result
// depends on the team size.
constexpr std::size_t kChunk = 256;

// Cells of side at least max_radius over a cloud of dimension 1 to 3: two
// points within max_radius lie in the same or in adjacent cells. The points are
// kept by cell along the Z-order curve, with a copy of their coordinates in
// that order, so that a search reads its candidates one cell after another.
class CellGrid {
public:
    static constexpr std::size_t kMaxDimension = 3;

    // With `renumber` the points are known by their place in the cell order.
    // The points are keyed and ordered on the team when `on_team`.
    CellGrid(const double* x, std::size_t dimension, std::size_t n, double max_radius, bool renumber, bool on_team)
        : dimension_(dimension) {
        const double extent = largest_extent(x, dimension, n, lo_.data());
        // At most 2^20 cells a side; the margin keeps a pair at exactly the
        // radius within adjacent cells whatever the rounding of x - lo.
        width_ = std::max(max_radius, std::ldexp(extent, -20)) * (1.0 + std::ldexp(1.0, -20));
        // A radius whose margin overflows exceeds every difference of
        // accepted coordinates: one cell holds them all.
        if (!std::isfinite(width_)) width_ = DBL_MAX;
        if (!(width_ > 0.0)) width_ = 1.0;

        const auto count = static_cast<std::int64_t>(n);
        std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(n);
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(on_team))
        for (std::int64_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            keyed[at] = {key_of(cell_of(x + at * dimension)), static_cast<std::int32_t>(i)};
        }
        // Points have distinct numbers: the order is total.
        sort_by_total_order(keyed, std::less<>(), on_team);
        points_.resize(n);
        coordinates_.resize(n * dimension);
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(on_team))
        for (std::int64_t p = 0; p < count; ++p) {
            const auto at = static_cast<std::size_t>(p);
            const auto i = static_cast<std::size_t>(keyed[at].second);
            points_[at] = renumber ? static_cast<std::int32_t>(p) : keyed[at].second;
            std::copy(x + i * dimension, x + (i + 1) * dimension,
                      coordinates_.begin() + static_cast<std::ptrdiff_t>(at * dimension));
        }
        for (std::size_t p = 0; p < n; ++p) {
            if (p == 0 || keyed[p].first != keyed[p - 1].first) {
                keys_.push_back(keyed[p].first);
                start_.push_back(p);
            }
        }
        start_.push_back(n);
        index_cells();
    }

    std::size_t cells() const { return keys_.size(); }
    std::size_t points_in(std::size_t c) const { return start_[c + 1] - start_[c]; }

    // Ordered candidate pairs (self pairs included) that a search would test,
    // counted on the team when `on_team`: per fixed run of cells, added up in
    // run order, so that the count is the same for every team.
    double candidate_pairs(bool on_team) const {
        constexpr std::size_t kCellRun = 4096;
        const std::size_t runs = (keys_.size() + kCellRun - 1) / kCellRun;
        std::vector<double> partial(runs, 0.0);
        const auto run_count = static_cast<std::int64_t>(runs);
#pragma omp parallel for schedule(dynamic, 4) num_threads(vorta::region_threads(on_team))
        for (std::int64_t r = 0; r < run_count; ++r) {
            double total = 0.0;
            const std::size_t first = static_cast<std::size_t>(r) * kCellRun;
            for (std::size_t c = first; c < std::min(keys_.size(), first + kCellRun); ++c) {
                const double here = static_cast<double>(points_in(c));
                for_each_adjacent_cell(unpack(keys_[c]),
                                       [&](std::size_t other) { total += here * static_cast<double>(points_in(other)); });
            }
            partial[static_cast<std::size_t>(r)] = total;
        }
        double total = 0.0;
        for (const double p : partial) total += p;
        return total;
    }

    // Rows of upper neighbours within max_radius of every point in cells
    // [first, last), measured with euclidean_distance.
    void search(std::size_t first, std::size_t last, double max_radius, UpperRows& out) const {
        std::vector<std::size_t> adjacent;
        std::vector<std::pair<std::int32_t, double>> found;
        for (std::size_t c = first; c < last; ++c) {
            adjacent.clear();
            for_each_adjacent_cell(unpack(keys_[c]), [&](std::size_t other) { adjacent.push_back(other); });
            for (std::size_t p = start_[c]; p < start_[c + 1]; ++p) {
                const std::int32_t i = points_[p];
                const double* xi = coordinates_.data() + p * dimension_;
                found.clear();
                for (const std::size_t a : adjacent) {
                    for (std::size_t q = start_[a]; q < start_[a + 1]; ++q) {
                        if (points_[q] <= i) continue;
                        const double d = euclidean_distance(xi, coordinates_.data() + q * dimension_, dimension_);
                        if (std::isfinite(d) && d <= max_radius) found.emplace_back(points_[q], d);
                    }
                }
                std::sort(found.begin(), found.end());
                out.add_row(i, found);
            }
        }
    }

private:
    using Cell = std::array<std::int64_t, kMaxDimension>;
    static constexpr std::int64_t kSide = std::int64_t{1} << 20;

    Cell cell_of(const double* x) const {
        Cell c{};
        for (std::size_t k = 0; k < dimension_; ++k) {
            const double at = std::floor((x[k] - lo_[k]) / width_);
            c[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0, kSide - 1);
        }
        return c;
    }
    // The cell's place on the Z-order curve: the bits of its coordinates
    // interleaved (bit b of axis k at bit 3b + k), so that cells close in space
    // mostly are close in the order.
    static std::uint64_t key_of(const Cell& c) {
        return spread(static_cast<std::uint64_t>(c[0])) | spread(static_cast<std::uint64_t>(c[1])) << 1 |
               spread(static_cast<std::uint64_t>(c[2])) << 2;
    }
    static Cell unpack(std::uint64_t key) {
        return {static_cast<std::int64_t>(gather(key)), static_cast<std::int64_t>(gather(key >> 1)),
                static_cast<std::int64_t>(gather(key >> 2))};
    }
    // The 21 low bits of x moved to every third bit, and back.
    static std::uint64_t spread(std::uint64_t x) {
        x &= 0x1fffffu;
        x = (x | x << 32) & 0x1f00000000ffffu;
        x = (x | x << 16) & 0x1f0000ff0000ffu;
        x = (x | x << 8) & 0x100f00f00f00f00fu;
        x = (x | x << 4) & 0x10c30c30c30c30c3u;
        x = (x | x << 2) & 0x1249249249249249u;
        return x;
    }
    static std::uint64_t gather(std::uint64_t x) {
        x &= 0x1249249249249249u;
        x = (x ^ (x >> 2)) & 0x10c30c30c30c30c3u;
        x = (x ^ (x >> 4)) & 0x100f00f00f00f00fu;
        x = (x ^ (x >> 8)) & 0x1f0000ff0000ffu;
        x = (x ^ (x >> 16)) & 0x1f00000000ffffu;
        x = (x ^ (x >> 32)) & 0x1fffffu;
        return x;
    }

    // Calls visit(cell position) for each occupied cell within one step of c.
    template <typename Visit>
    void for_each_adjacent_cell(const Cell& c, Visit&& visit) const {
        std::size_t combinations = 1;
        for (std::size_t k = 0; k < dimension_; ++k) combinations *= 3;
        for (std::size_t m = 0; m < combinations; ++m) {
            Cell other = c;
            std::size_t rest = m;
            bool inside = true;
            for (std::size_t k = 0; k < dimension_; ++k) {
                other[k] += static_cast<std::int64_t>(rest % 3) - 1;
                rest /= 3;
                inside = inside && other[k] >= 0 && other[k] < kSide;
            }
            if (!inside) continue;
            const std::uint64_t key = key_of(other);
            for (std::size_t s = slot_of(key); table_[s] != kNoCell; s = (s + 1) & (table_.size() - 1)) {
                if (keys_[table_[s]] == key) {
                    visit(static_cast<std::size_t>(table_[s]));
                    break;
                }
            }
        }
    }

    // The occupied cells by key, for the 3^dimension lookups per cell: open
    // addressing with linear probing, at most half the slots used.
    static constexpr std::uint32_t kNoCell = ~std::uint32_t{0};
    void index_cells() {
        int bits = 1;
        while ((std::size_t{1} << bits) < 2 * keys_.size()) ++bits;
        shift_ = 64 - bits;
        table_.assign(std::size_t{1} << bits, kNoCell);
        for (std::size_t c = 0; c < keys_.size(); ++c) {
            std::size_t s = slot_of(keys_[c]);
            while (table_[s] != kNoCell) s = (s + 1) & (table_.size() - 1);
            table_[s] = static_cast<std::uint32_t>(c);
        }
    }
    std::size_t slot_of(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> shift_);
    }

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

// Runs fill(unit, rows) for units 0 .. units-1 (on the default team as
// `team` decides for `work` pair tests), each filling the upper rows of some
// points, every point in exactly one unit; then joins the rows.
template <typename FillUnit>
RadiusGraph search_upper_rows(std::size_t n, std::size_t units, TeamPlan& team, double work, FillUnit&& fill) {
    std::vector<UpperRows> rows(units);
    FirstException error;
    const bool on_team = team.on_team(work);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team && units > 1))
    for (std::size_t u = 0; u < units; ++u) {
        error.guard([&] { fill(u, rows[u]); });
    }
    error.rethrow();
    double entries = 0.0;
    for (const UpperRows& r : rows) entries += static_cast<double>(r.neighbour.size());
    RadiusGraph graph = join_upper_rows(n, rows, team.on_team(entries * kPairTestsPerJoinedEdge));
    rows = std::vector<UpperRows>();
    // The rows were many blocks, mostly of the team's threads.
    return_freed_memory(entries * (sizeof(std::int32_t) + sizeof(double)));
    return graph;
}

bool grid_may_pay(std::size_t dimension, std::size_t n, double max_radius) {
    return dimension >= 1 && dimension <= CellGrid::kMaxDimension && std::isfinite(max_radius) && n >= 64;
}

// The grid pays while it tests clearly fewer pairs than all of them.
bool grid_pays(double candidates, std::size_t n) {
    return candidates < 0.5 * static_cast<double>(n) * static_cast<double>(n);
}

}  // namespace

void UpperRows::add_row(std::int32_t i, const std::vector<std::pair<std::int32_t, double>>& row) {
    point.push_back(i);
    count.push_back(static_cast<std::uint32_t>(row.size()));
    for (const auto& [j, d] : row) {
        neighbour.push_back(j);
        length.push_back(d);
    }
}

RadiusGraph join_upper_rows(std::size_t n, const std::vector<UpperRows>& rows, bool on_team) {
    const std::size_t units = rows.size();
    RadiusGraph g;
    g.n = static_cast<std::int32_t>(n);
    // On the team a row's smaller neighbours come in any order: counts and
    // cursors are shared, and each row's smaller neighbours are sorted after.
    const auto bump = [on_team](std::size_t& x) {
        return on_team ? std::atomic_ref<std::size_t>(x).fetch_add(1, std::memory_order_relaxed) : x++;
    };
    // Where each point's row lies, and every point's degree.
    std::vector<std::uint32_t> unit_of(n, 0);
    std::vector<std::uint32_t> upper(n, 0);
    std::vector<std::size_t> row_start(n, 0);
    std::vector<std::size_t> lower(n, 0);
    const auto unit_count = static_cast<std::int64_t>(units);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
    for (std::int64_t u = 0; u < unit_count; ++u) {
        const UpperRows& r = rows[static_cast<std::size_t>(u)];
        std::size_t at = 0;
        for (std::size_t k = 0; k < r.point.size(); ++k) {
            const auto i = static_cast<std::size_t>(r.point[k]);
            unit_of[i] = static_cast<std::uint32_t>(u);
            upper[i] = r.count[k];
            row_start[i] = at;
            at += r.count[k];
        }
        for (const std::int32_t j : r.neighbour) bump(lower[static_cast<std::size_t>(j)]);
    }
    g.offsets.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) g.offsets[i + 1] = g.offsets[i] + lower[i] + upper[i];
    g.neighbours.resize(g.offsets[n]);
    g.lengths.resize(g.offsets[n]);
    // A row holds its smaller neighbours, then its larger ones. Walking the
    // pairs (i, j) by ascending i, then j, fills the smaller ones in order.
    std::vector<std::size_t>& cursor = lower;
    std::copy(g.offsets.begin(), g.offsets.end() - 1, cursor.begin());
    const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(dynamic, 256) num_threads(vorta::region_threads(on_team))
    for (std::int64_t p = 0; p < count; ++p) {
        const auto i = static_cast<std::size_t>(p);
        const UpperRows& r = rows[unit_of[i]];
        std::size_t at = g.offsets[i + 1] - upper[i];
        for (std::size_t e = row_start[i]; e < row_start[i] + upper[i]; ++e) {
            const auto j = static_cast<std::size_t>(r.neighbour[e]);
            g.neighbours[at] = static_cast<std::int32_t>(j);
            g.lengths[at++] = r.length[e];
            const std::size_t to = bump(cursor[j]);
            g.neighbours[to] = static_cast<std::int32_t>(i);
            g.lengths[to] = r.length[e];
        }
    }
    if (!on_team) return g;
    FirstException error;
#pragma omp parallel num_threads(vorta::region_threads(on_team))
    {
        std::vector<std::pair<std::int32_t, double>> row;
#pragma omp for schedule(dynamic, 256)
        for (std::int64_t p = 0; p < count; ++p) {
            error.guard([&] {
                const auto i = static_cast<std::size_t>(p);
                const std::size_t first = g.offsets[i];
                const std::size_t last = g.offsets[i + 1] - upper[i];
                if (std::is_sorted(g.neighbours.begin() + static_cast<std::ptrdiff_t>(first),
                                   g.neighbours.begin() + static_cast<std::ptrdiff_t>(last))) {
                    return;
                }
                row.clear();
                for (std::size_t s = first; s < last; ++s) row.emplace_back(g.neighbours[s], g.lengths[s]);
                std::sort(row.begin(), row.end());
                for (std::size_t s = first; s < last; ++s) {
                    g.neighbours[s] = row[s - first].first;
                    g.lengths[s] = row[s - first].second;
                }
            });
        }
    }
    error.rethrow();
    return g;
}

double largest_extent(const double* coordinates, std::size_t dimension, std::size_t n, double* lowest,
                      bool on_team) {
    // Point by point, so that many coordinates are read in storage order; on
    // the team each thread keeps its own bounds, merged after (minima and
    // maxima are exact in any order).
    std::vector<double> lo(dimension, kInf);
    std::vector<double> hi(dimension, -kInf);
    const auto count = static_cast<std::int64_t>(n);
    FirstException error;
#pragma omp parallel num_threads(vorta::region_threads(on_team))
    {
        error.guard([&] {
            std::vector<double> own_lo(dimension, kInf);
            std::vector<double> own_hi(dimension, -kInf);
#pragma omp for schedule(static) nowait
            for (std::int64_t i = 0; i < count; ++i) {
                const double* x = coordinates + static_cast<std::size_t>(i) * dimension;
                for (std::size_t k = 0; k < dimension; ++k) {
                    own_lo[k] = std::min(own_lo[k], x[k]);
                    own_hi[k] = std::max(own_hi[k], x[k]);
                }
            }
#pragma omp critical(vorta_largest_extent)
            for (std::size_t k = 0; k < dimension; ++k) {
                lo[k] = std::min(lo[k], own_lo[k]);
                hi[k] = std::max(hi[k], own_hi[k]);
            }
        });
    }
    error.rethrow();
    double extent = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        if (lowest != nullptr) lowest[k] = lo[k];
        extent = std::max(extent, hi[k] - lo[k]);
    }
    return extent;
}

RadiusGraph build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                               double parallel_pairs, bool renumber) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("neighbourhood graph supports at most 2147483647 points");
    }
    TeamPlan team(parallel_pairs);
    if (grid_may_pay(dimension, n, max_radius)) {
        const bool grid_on_team = team.on_team(static_cast<double>(n) * kPairTestsPerGridPoint);
        CellGrid grid(coordinates, dimension, n, max_radius, renumber, grid_on_team);
        const double candidates = grid.candidate_pairs(grid_on_team);
        if (grid_pays(candidates, n)) {
            // Units of whole cells, about kChunk points each.
            std::vector<std::size_t> first_cell{0};
            for (std::size_t c = 0, points = 0; c < grid.cells(); ++c) {
                points += grid.points_in(c);
                if (points >= kChunk) {
                    first_cell.push_back(c + 1);
                    points = 0;
                }
            }
            if (first_cell.back() != grid.cells()) first_cell.push_back(grid.cells());
            return search_upper_rows(n, first_cell.size() - 1, team, candidates,
                                     [&](std::size_t unit, UpperRows& out) {
                                         grid.search(first_cell[unit], first_cell[unit + 1], max_radius, out);
                                     });
        }
    }
    // The search starts the team in any case where it pays: the copies
    // before it may start it already.
    const AllPairsSearch search(coordinates, dimension, n, max_radius, true,
                                team.on_team(AllPairsSearch::preparation_work(n, dimension),
                                             AllPairsSearch::least_work(n, dimension)));
    return search_upper_rows(n, search.units(), team, search.work(),
                             [&](std::size_t unit, UpperRows& out) { search.search(unit, out); });
}

namespace {

// The rows' offsets, and room for their entries.
RadiusGraph rows_for(const std::vector<std::vector<std::int32_t>>& adjacency) {
    RadiusGraph g;
    g.n = static_cast<std::int32_t>(adjacency.size());
    g.offsets.assign(adjacency.size() + 1, 0);
    for (std::size_t v = 0; v < adjacency.size(); ++v) g.offsets[v + 1] = g.offsets[v] + adjacency[v].size();
    g.neighbours.reserve(g.offsets.back());
    g.lengths.reserve(g.offsets.back());
    return g;
}

}  // namespace

RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::unordered_map<std::uint64_t, double>& edge_lengths) {
    RadiusGraph g = rows_for(adjacency);
    for (std::size_t v = 0; v < adjacency.size(); ++v) {
        for (const std::int32_t w : adjacency[v]) {
            const auto lo = static_cast<std::uint64_t>(std::min<std::int64_t>(v, w));
            const auto hi = static_cast<std::uint64_t>(std::max<std::int64_t>(v, w));
            const auto it = edge_lengths.find(edge_key(lo, hi));
            g.neighbours.push_back(w);
            g.lengths.push_back(it == edge_lengths.end() ? kInf : it->second);
        }
    }
    return g;
}

RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::vector<std::vector<double>>& lengths) {
    RadiusGraph g = rows_for(adjacency);
    for (std::size_t v = 0; v < adjacency.size(); ++v) {
        g.neighbours.insert(g.neighbours.end(), adjacency[v].begin(), adjacency[v].end());
        g.lengths.insert(g.lengths.end(), lengths[v].begin(), lengths[v].end());
    }
    return g;
}

void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths) {
    const RadiusGraph g = build_radius_graph(coordinates, dimension, n, max_radius);
    adjacency.assign(n, {});
    edge_lengths.clear();
    edge_lengths.reserve(std::max(4 * n, g.edge_count()));
    for (std::size_t i = 0; i < n; ++i) {
        adjacency[i].assign(g.neighbours.begin() + static_cast<std::ptrdiff_t>(g.offsets[i]),
                            g.neighbours.begin() + static_cast<std::ptrdiff_t>(g.offsets[i + 1]));
        for (std::size_t s = g.offsets[i]; s < g.offsets[i + 1]; ++s) {
            const auto j = static_cast<std::size_t>(g.neighbours[s]);
            if (j > i) edge_lengths.emplace(edge_key(i, j), g.lengths[s]);
        }
    }
}

}  // namespace vorta::persistence
