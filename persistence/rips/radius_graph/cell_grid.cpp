/*
 * Builds the cell grid and answers its two queries. The constructor keys each point by the Z-order
 * position of its cell and sorts the keys. It then copies points and coordinates into that order,
 * cuts the sorted run into occupied cells (keys_, start_), and last hashes those cells into
 * table_; every cell lookup reads that table, so index_cells must run before
 * for_each_adjacent_cell. candidate_pairs and search both walk a cell's up to 3^dimension
 * neighbours through that lookup: the first only multiplies point counts, the second measures each
 * pair once, from its lower-numbered end, into UpperRows.
 */
#include "persistence/rips/radius_graph/cell_grid.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <utility>

#include "core_common/team_threads.hpp"
#include "persistence/rips/cloud_extent.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/total_order_sort.hpp"

namespace vorta::persistence {

namespace {

// Cells per axis; cell_of clamps each cell coordinate into [0, kSide), so 20 bits per axis fit
// within the 21 that spread keeps.
constexpr std::int64_t kSide = std::int64_t{1} << 20;

// The cell's place on the Z-order curve: the bits of its coordinates
// interleaved (bit b of axis k at bit 3b + k), so that cells close in space
// mostly are close in the order. The 21 low bits of x go to every third bit,
// and back.
static_assert(CellGrid::kMaxDimension == 3, "the Z-order key interleaves three axes");
// Each shift-and-mask step moves groups of bits apart, ending with one input bit in every third
// place; bits above the low 21 are dropped first.
std::uint64_t spread(std::uint64_t x) {
    x &= 0x1fffffu;
    x = (x | x << 32) & 0x1f00000000ffffu;
    x = (x | x << 16) & 0x1f0000ff0000ffu;
    x = (x | x << 8) & 0x100f00f00f00f00fu;
    x = (x | x << 4) & 0x10c30c30c30c30c3u;
    x = (x | x << 2) & 0x1249249249249249u;
    return x;
}
// The inverse of spread: it keeps every third bit from bit 0 and packs them into the low 21 bits,
// so gather(spread(x)) == x for x below 2^21.
std::uint64_t gather(std::uint64_t x) {
    x &= 0x1249249249249249u;
    x = (x ^ (x >> 2)) & 0x10c30c30c30c30c3u;
    x = (x ^ (x >> 4)) & 0x100f00f00f00f00fu;
    x = (x ^ (x >> 8)) & 0x1f0000ff0000ffu;
    x = (x ^ (x >> 16)) & 0x1f00000000ffffu;
    x = (x ^ (x >> 32)) & 0x1fffffu;
    return x;
}
// Axes 0, 1 and 2 sit at bit offsets 0, 1 and 2: cell (1, 1, 0) gives 1 | 2 = 3, cell (2, 0, 0)
// gives 8. Axes beyond the dimension are zero in a Cell and add nothing.
std::uint64_t key_of(const std::array<std::int64_t, 3>& c) {
    return spread(static_cast<std::uint64_t>(c[0])) | spread(static_cast<std::uint64_t>(c[1])) << 1 |
           spread(static_cast<std::uint64_t>(c[2])) << 2;
}
// Reverses key_of, so unpack(key_of(c)) == c for every c inside the grid.
std::array<std::int64_t, 3> unpack(std::uint64_t key) {
    return {static_cast<std::int64_t>(gather(key)), static_cast<std::int64_t>(gather(key >> 1)),
            static_cast<std::int64_t>(gather(key >> 2))};
}

// The occupied cells by key, for the 3^dimension lookups per cell: open
// addressing with linear probing, at most half the slots used.
constexpr std::uint32_t kNoCell = ~std::uint32_t{0};

}  // namespace

CellGrid::CellGrid(const double* x, std::size_t dimension, std::size_t n, double max_radius, bool renumber,
                   bool on_team)
    : dimension_(dimension) {
    const double extent = largest_extent(x, dimension, n, lo_.data());
    // At most 2^20 cells a side; the margin keeps a pair at exactly the
    // radius within adjacent cells whatever the rounding of x - lo.
    width_ = std::max(max_radius, std::ldexp(extent, -20)) * (1.0 + std::ldexp(1.0, -20));
    // A radius whose margin overflows exceeds every difference of
    // accepted coordinates: one cell holds them all.
    if (!std::isfinite(width_)) width_ = DBL_MAX;
    // A width of zero (all points equal and radius zero) or NaN fails the test and becomes 1, so
    // the division in cell_of stays defined.
    if (!(width_ > 0.0)) width_ = 1.0;

    const auto count = static_cast<std::int64_t>(n);
    // Each pair is (cell key, original number); each parallel iteration writes only its own slot.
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
        // Place p in cell order holds either p itself or the point's own number, and its
        // coordinates are copied from the original row i.
        points_[at] = renumber ? static_cast<std::int32_t>(p) : keyed[at].second;
        std::copy(x + i * dimension, x + (i + 1) * dimension,
                  coordinates_.begin() + static_cast<std::ptrdiff_t>(at * dimension));
    }
    // Keys are sorted, so each run of equal keys is one occupied cell; keys_ becomes ascending and
    // start_ gets one entry per cell plus the closing n.
    for (std::size_t p = 0; p < n; ++p) {
        if (p == 0 || keyed[p].first != keyed[p - 1].first) {
            keys_.push_back(keyed[p].first);
            start_.push_back(p);
        }
    }
    start_.push_back(n);
    index_cells();
}

// Calls visit(cell position) for each occupied cell within one step of c.
template <typename Visit>
void CellGrid::for_each_adjacent_cell(const Cell& c, Visit&& visit) const {
    // Each m in [0, 3^dimension) read in base 3 gives one offset -1, 0 or +1 per axis: for
    // dimension 2, m = 5 has digits 2, 1, offsets (+1, 0). m with every digit 1 is c itself.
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
        // Probing stops at the first empty slot; the table is at most half full, so one always
        // exists.
        for (std::size_t s = slot_of(key); table_[s] != kNoCell; s = (s + 1) & (table_.size() - 1)) {
            if (keys_[table_[s]] == key) {
                visit(static_cast<std::size_t>(table_[s]));
                break;
            }
        }
    }
}

double CellGrid::candidate_pairs(bool on_team) const {
    constexpr std::size_t kCellRun = 4096;
    // Runs have a fixed size, so the partial sums and their order do not depend on the team.
    const std::size_t runs = (keys_.size() + kCellRun - 1) / kCellRun;
    std::vector<double> partial(runs, 0.0);
    const auto run_count = static_cast<std::int64_t>(runs);
#pragma omp parallel for schedule(dynamic, 4) num_threads(vorta::region_threads(on_team))
    for (std::int64_t r = 0; r < run_count; ++r) {
        double total = 0.0;
        const std::size_t first = static_cast<std::size_t>(r) * kCellRun;
        for (std::size_t c = first; c < std::min(keys_.size(), first + kCellRun); ++c) {
            const double here = static_cast<double>(points_in(c));
            // Counts ordered pairs, self pairs included: cells of 3 and 2 points, adjacent, add
            // 3*3 + 3*2 from the first and 2*3 + 2*2 from the second.
            for_each_adjacent_cell(unpack(keys_[c]),
                                   [&](std::size_t other) { total += here * static_cast<double>(points_in(other)); });
        }
        partial[static_cast<std::size_t>(r)] = total;
    }
    double total = 0.0;
    for (const double p : partial) total += p;
    return total;
}

void CellGrid::search(std::size_t first, std::size_t last, double max_radius, UpperRows& out) const {
    std::vector<std::size_t> adjacent;
    std::vector<std::pair<std::int32_t, double>> found;
    for (std::size_t c = first; c < last; ++c) {
        adjacent.clear();
        // The adjacent list includes cell c itself, so pairs inside a cell are tested too.
        for_each_adjacent_cell(unpack(keys_[c]), [&](std::size_t other) { adjacent.push_back(other); });
        for (std::size_t p = start_[c]; p < start_[c + 1]; ++p) {
            const std::int32_t i = points_[p];
            const double* xi = coordinates_.data() + p * dimension_;
            found.clear();
            for (const std::size_t a : adjacent) {
                for (std::size_t q = start_[a]; q < start_[a + 1]; ++q) {
                    // Each pair is kept only from its smaller number, so it is measured once.
                    if (points_[q] <= i) continue;
                    const double d = euclidean_distance(xi, coordinates_.data() + q * dimension_, dimension_);
                    if (std::isfinite(d) && d <= max_radius) found.emplace_back(points_[q], d);
                }
            }
            // Neighbour numbers are distinct, so sorting orders the row by neighbour alone, the
            // ascending row UpperRows expects.
            std::sort(found.begin(), found.end());
            out.add_row(i, found);
        }
    }
}

CellGrid::Cell CellGrid::cell_of(const double* x) const {
    Cell c{};
    for (std::size_t k = 0; k < dimension_; ++k) {
        const double at = std::floor((x[k] - lo_[k]) / width_);
        // Rounding of x - lo can fall just outside the grid; the clamp puts such a point in the
        // nearest edge cell.
        c[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0, kSide - 1);
    }
    return c;
}

void CellGrid::index_cells() {
    int bits = 1;
    while ((std::size_t{1} << bits) < 2 * keys_.size()) ++bits;
    // slot_of takes the top `bits` bits of a 64-bit product.
    shift_ = 64 - bits;
    table_.assign(std::size_t{1} << bits, kNoCell);
    for (std::size_t c = 0; c < keys_.size(); ++c) {
        std::size_t s = slot_of(keys_[c]);
        while (table_[s] != kNoCell) s = (s + 1) & (table_.size() - 1);
        table_[s] = static_cast<std::uint32_t>(c);
    }
}

std::size_t CellGrid::slot_of(std::uint64_t key) const {
    // Multiplies by the constant and keeps the product's high bits, which depend on all the key's
    // bits.
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> shift_);
}

}  // namespace vorta::persistence
