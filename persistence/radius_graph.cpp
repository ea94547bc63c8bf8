/*
 * Builds the graph joining every pair of points within max_radius, as compressed rows with both
 * directions of each edge. Rows are ascending and each edge carries its length. For one to three
 * dimensions and enough points, a CellGrid restricts the tests to points in adjacent cells;
 * otherwise every pair is tested. Either way, join_upper_rows collects each chunk's pairs j > i in
 * parallel and joins them in fixed order, so the result does not depend on scheduling.
 * build_radius_graph and neighbourhood_graph_from_lists convert between this form and adjacency
 * lists with an edge-length map.
 */
#include "persistence/radius_graph.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "persistence/first_exception.hpp"

namespace vorta::persistence {

namespace {

// The length given to a pair whose distance overflows or is not a number.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Points per unit of parallel work. Fixed, so that nothing about the result
// depends on the team size.
constexpr std::size_t kChunk = 256;

// The neighbours j > i of one chunk's points i, ascending per point.
struct UpperRows {
    // Number of upper neighbours of each point in the chunk, in point order.
    std::vector<std::uint32_t> count;
    // Neighbours of all the chunk's points, concatenated; count says where each point's run ends.
    std::vector<std::int32_t> neighbour;
    std::vector<double> length;
};

// Cells of side at least max_radius over a cloud of dimension 1 to 3: two
// points within max_radius lie in the same or in adjacent cells.
class CellGrid {
public:
    static constexpr std::size_t kMaxDimension = 3;

    // Keeps only the pointer x, so the coordinates must outlive the grid. The lowest coordinate on
    // each axis sets the origin, and the largest extent over all axes bounds the cell count.
    CellGrid(const double* x, std::size_t dimension, std::size_t n, double max_radius)
        : x_(x), dimension_(dimension), n_(n) {
        double extent = 0.0;
        for (std::size_t k = 0; k < dimension; ++k) {
            double lo = kInf;
            double hi = -kInf;
            for (std::size_t i = 0; i < n; ++i) {
                lo = std::min(lo, x[i * dimension + k]);
                hi = std::max(hi, x[i * dimension + k]);
            }
            lo_[k] = lo;
            extent = std::max(extent, hi - lo);
        }
        // At most 2^20 cells a side; the margin keeps a pair at exactly the
        // radius within adjacent cells whatever the rounding of x - lo.
        width_ = std::max(max_radius, std::ldexp(extent, -20)) * (1.0 + std::ldexp(1.0, -20));
        // Covers a zero width, as with coincident points and a zero radius, and a width made
        // infinite or NaN by the coordinates.
        if (!(width_ > 0.0) || !std::isfinite(width_)) width_ = 1.0;

        std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(n);
        for (std::size_t i = 0; i < n; ++i) keyed[i] = {key_of(cell_of(i)), static_cast<std::int32_t>(i)};
        // Sorting by the (key, index) pair groups points by cell and keeps them ascending by index
        // within one cell.
        std::sort(keyed.begin(), keyed.end());
        points_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            points_[i] = keyed[i].second;
            if (i == 0 || keyed[i].first != keyed[i - 1].first) {
                keys_.push_back(keyed[i].first);
                start_.push_back(i);
            }
        }
        // Sentinel, so the points of cell c are start_[c] .. start_[c + 1] for every c.
        start_.push_back(n);
    }

    // Ordered candidate pairs (self pairs included) that a search would test.
    double candidate_pairs() const {
        // Counted in double so large products cannot overflow. Example: two adjacent cells of 3
        // and 5 points give 3*3 + 3*5 + 5*5 + 5*3 = 64.
        double total = 0.0;
        for (std::size_t c = 0; c < keys_.size(); ++c) {
            const double here = static_cast<double>(start_[c + 1] - start_[c]);
            for_each_adjacent_cell(unpack(keys_[c]), [&](std::size_t other) {
                total += here * static_cast<double>(start_[other + 1] - start_[other]);
            });
        }
        return total;
    }

    // Calls visit(j) for every point j in the cells adjacent to point i's.
    template <typename Visit>
    void for_each_candidate(std::size_t i, Visit&& visit) const {
        // The visited points include i itself, and points before it.
        for_each_adjacent_cell(cell_of(i), [&](std::size_t c) {
            for (std::size_t p = start_[c]; p < start_[c + 1]; ++p) visit(points_[p]);
        });
    }

private:
    using Cell = std::array<std::int64_t, kMaxDimension>;
    static constexpr std::int64_t kSide = std::int64_t{1} << 20;

    Cell cell_of(std::size_t i) const {
        Cell c{};
        for (std::size_t k = 0; k < dimension_; ++k) {
            const double at = std::floor((x_[i * dimension_ + k] - lo_[k]) / width_);
            // The clamp keeps each index within the 20-bit range that key_of packs.
            c[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0, kSide - 1);
        }
        return c;
    }
    static std::uint64_t key_of(const Cell& c) {
        // Each axis takes 21 bits, with the last axis most significant. Unused axes are 0 because
        // cell_of starts from a zeroed cell.
        return static_cast<std::uint64_t>(c[0]) | (static_cast<std::uint64_t>(c[1]) << 21) |
               (static_cast<std::uint64_t>(c[2]) << 42);
    }
    static Cell unpack(std::uint64_t key) {
        // Inverse of key_of for indices below 2^21.
        const std::uint64_t mask = (std::uint64_t{1} << 21) - 1;
        return {static_cast<std::int64_t>(key & mask), static_cast<std::int64_t>((key >> 21) & mask),
                static_cast<std::int64_t>(key >> 42)};
    }

    // Calls visit(cell position) for each occupied cell within one step of c.
    template <typename Visit>
    void for_each_adjacent_cell(const Cell& c, Visit&& visit) const {
        std::size_t combinations = 1;
        // 3^dimension offsets: 3, 9 or 27.
        for (std::size_t k = 0; k < dimension_; ++k) combinations *= 3;
        for (std::size_t m = 0; m < combinations; ++m) {
            Cell other = c;
            std::size_t rest = m;
            bool inside = true;
            for (std::size_t k = 0; k < dimension_; ++k) {
                // Reads m as base-3 digits giving -1, 0 or +1 per axis. In two dimensions m = 5
                // has digits 2, 1, so the offset is (+1, 0).
                other[k] += static_cast<std::int64_t>(rest % 3) - 1;
                rest /= 3;
                inside = inside && other[k] >= 0 && other[k] < kSide;
            }
            // Cells off the grid are dropped before packing, since a negative index has no key.
            if (!inside) continue;
            const std::uint64_t key = key_of(other);
            // Binary search over the ascending occupied keys; empty cells are not visited.
            const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
            if (it != keys_.end() && *it == key) visit(static_cast<std::size_t>(it - keys_.begin()));
        }
    }

    const double* x_;
    std::size_t dimension_;
    std::size_t n_;
    std::array<double, kMaxDimension> lo_{};
    double width_ = 1.0;
    std::vector<std::uint64_t> keys_;    // occupied cells, ascending
    std::vector<std::size_t> start_;     // their ranges in points_
    std::vector<std::int32_t> points_;   // by cell, then index
};

// Calls rows(chunk, first, last, out) for every chunk of points on the default
// team, then joins the upper rows into compressed rows holding both directions.
template <typename FillChunk>
NeighbourhoodGraph join_upper_rows(std::size_t n, bool parallel, FillChunk&& fill) {
    // Example: n = 600 gives three chunks, the last covering points 512 .. 599.
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<UpperRows> rows(chunks);
    FirstException error;
#pragma omp parallel for schedule(dynamic, 1) if (chunks > 1 && parallel)
    for (std::size_t c = 0; c < chunks; ++c) {
        // Once one chunk has failed, the rest are skipped.
        if (error.failed()) continue;
        try {
            const std::size_t first = c * kChunk;
            fill(first, std::min(n, first + kChunk), rows[c]);
        } catch (...) {
            // Exceptions must not leave an OpenMP parallel region, so one is captured here and
            // rethrown after the loop joins.
            error.capture();
        }
    }
    error.rethrow();

    NeighbourhoodGraph g;
    g.n = static_cast<std::int32_t>(n);
    std::vector<std::size_t> degree(n, 0);
    for (std::size_t c = 0; c < chunks; ++c) {
        const UpperRows& r = rows[c];
        for (std::size_t k = 0; k < r.count.size(); ++k) degree[c * kChunk + k] += r.count[k];
        // Each upper pair (i, j) adds one to both ends, so the degrees count both directions.
        for (const std::int32_t j : r.neighbour) ++degree[static_cast<std::size_t>(j)];
    }
    g.offsets.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) g.offsets[i + 1] = g.offsets[i] + degree[i];
    g.neighbours.resize(g.offsets[n]);
    g.lengths.resize(g.offsets[n]);
    // Walking the pairs (i, j) by ascending i, then j, fills every row in
    // ascending order: first its smaller neighbours, then its larger ones.
    std::vector<std::size_t>& cursor = degree;
    // degree is reused as a write cursor, each starting at the beginning of its row.
    std::copy(g.offsets.begin(), g.offsets.end() - 1, cursor.begin());
    for (std::size_t c = 0; c < chunks; ++c) {
        UpperRows& r = rows[c];
        std::size_t at = 0;
        for (std::size_t k = 0; k < r.count.size(); ++k) {
            const std::size_t i = c * kChunk + k;
            for (std::uint32_t e = 0; e < r.count[k]; ++e, ++at) {
                const auto j = static_cast<std::size_t>(r.neighbour[at]);
                g.neighbours[cursor[i]] = static_cast<std::int32_t>(j);
                g.lengths[cursor[i]++] = r.length[at];
                g.neighbours[cursor[j]] = static_cast<std::int32_t>(i);
                g.lengths[cursor[j]++] = r.length[at];
            }
        }
        // Frees each chunk as soon as its pairs are placed.
        r = UpperRows();
    }
    return g;
}

}  // namespace

double guarded_distance(const double* a, const double* b, std::size_t dimension) {
    double s = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        const double diff = a[k] - b[k];
        const double q = diff * diff;
        // Stops as soon as a squared difference is infinite or NaN, or the sum would pass DBL_MAX.
        // Example: a difference of 1e200 squares to infinity and gives kInf.
        if (!std::isfinite(q) || s > DBL_MAX - q) return kInf;
        s = s + q;
    }
    const double d = std::sqrt(s);
    return std::isfinite(d) ? d : kInf;
}

NeighbourhoodGraph build_neighbourhood_graph(const double* coordinates, std::size_t dimension, std::size_t n,
                                             double max_radius, double parallel_pairs) {
    // Vertex ids are stored as int32, which bounds the point count.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("neighbourhood graph supports at most 2147483647 points");
    }
    // Inclusive at max_radius. Infinite and NaN lengths are never kept, even with an infinite
    // radius.
    auto keep = [max_radius](double d) { return std::isfinite(d) && d <= max_radius; };

    // The grid is limited to three axes by its packed keys, needs a finite radius to size its
    // cells, and is skipped for small clouds.
    if (dimension >= 1 && dimension <= CellGrid::kMaxDimension && std::isfinite(max_radius) && n >= 64) {
        CellGrid grid(coordinates, dimension, n, max_radius);
        // The grid pays while it tests clearly fewer pairs than all of them.
        const double candidates = grid.candidate_pairs();
        // Example: for n = 1000 the grid is used only below 500000 ordered candidates.
        if (candidates < 0.5 * static_cast<double>(n) * static_cast<double>(n)) {
            return join_upper_rows(n, candidates > parallel_pairs, [&](std::size_t first, std::size_t last, UpperRows& out) {
                std::vector<std::pair<std::int32_t, double>> found;
                out.count.assign(last - first, 0);
                for (std::size_t i = first; i < last; ++i) {
                    found.clear();
                    const double* xi = coordinates + i * dimension;
                    grid.for_each_candidate(i, [&](std::int32_t j) {
                        // Keeps each pair once, from its smaller end, and drops self pairs.
                        if (static_cast<std::size_t>(j) <= i) return;
                        const double d = guarded_distance(xi, coordinates + static_cast<std::size_t>(j) * dimension,
                                                          dimension);
                        if (keep(d)) found.emplace_back(j, d);
                    });
                    // Each point lies in one cell and each adjacent cell is visited once, so j
                    // cannot repeat. Sorting restores ascending j, which the cell order breaks.
                    std::sort(found.begin(), found.end());
                    out.count[i - first] = static_cast<std::uint32_t>(found.size());
                    for (const auto& [j, d] : found) {
                        out.neighbour.push_back(j);
                        out.length.push_back(d);
                    }
                }
            });
        }
    }
    // Weighted by dimension because each pair test costs one step per coordinate; above
    // parallel_pairs the chunks run in parallel.
    const double all_pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dimension);
    return join_upper_rows(n, all_pairs > parallel_pairs, [&](std::size_t first, std::size_t last, UpperRows& out) {
        out.count.assign(last - first, 0);
        // Visits j > i in increasing order, so each run comes out ascending with no sort.
        for (std::size_t i = first; i < last; ++i) {
            const double* xi = coordinates + i * dimension;
            std::uint32_t count = 0;
            for (std::size_t j = i + 1; j < n; ++j) {
                const double d = guarded_distance(xi, coordinates + j * dimension, dimension);
                if (!keep(d)) continue;
                out.neighbour.push_back(static_cast<std::int32_t>(j));
                out.length.push_back(d);
                ++count;
            }
            out.count[i - first] = count;
        }
    });
}

NeighbourhoodGraph neighbourhood_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                                  const std::unordered_map<std::uint64_t, double>& edge_lengths) {
    NeighbourhoodGraph g;
    g.n = static_cast<std::int32_t>(adjacency.size());
    g.offsets.assign(adjacency.size() + 1, 0);
    // Prefix sums of the list sizes: sizes 2, 0 and 3 give offsets 0, 2, 2, 5.
    for (std::size_t v = 0; v < adjacency.size(); ++v) g.offsets[v + 1] = g.offsets[v] + adjacency[v].size();
    g.neighbours.reserve(g.offsets.back());
    g.lengths.reserve(g.offsets.back());
    for (std::size_t v = 0; v < adjacency.size(); ++v) {
        for (const std::int32_t w : adjacency[v]) {
            // Both directions look up the same key, built from the ordered pair.
            const auto lo = static_cast<std::uint64_t>(std::min<std::int64_t>(v, w));
            const auto hi = static_cast<std::uint64_t>(std::max<std::int64_t>(v, w));
            const auto it = edge_lengths.find(edge_key(lo, hi));
            g.neighbours.push_back(w);
            // Rows keep the order of the given lists. A pair missing from the map gets an infinite
            // length.
            g.lengths.push_back(it == edge_lengths.end() ? kInf : it->second);
        }
    }
    return g;
}

void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths) {
    // Uses the default parallel threshold, since no parallel_pairs is passed.
    const NeighbourhoodGraph g = build_neighbourhood_graph(coordinates, dimension, n, max_radius);
    adjacency.assign(n, {});
    edge_lengths.clear();
    edge_lengths.reserve(std::max(4 * n, g.edge_count()));
    for (std::size_t i = 0; i < n; ++i) {
        adjacency[i].assign(g.neighbours.begin() + static_cast<std::ptrdiff_t>(g.offsets[i]),
                            g.neighbours.begin() + static_cast<std::ptrdiff_t>(g.offsets[i + 1]));
        for (std::size_t s = g.offsets[i]; s < g.offsets[i + 1]; ++s) {
            const auto j = static_cast<std::size_t>(g.neighbours[s]);
            // Records each edge once, from its smaller end, while the adjacency holds both
            // directions.
            if (j > i) edge_lengths.emplace(edge_key(i, j), g.lengths[s]);
        }
    }
}

}  // namespace vorta::persistence
