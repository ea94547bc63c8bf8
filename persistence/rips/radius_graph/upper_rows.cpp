/*
 * Collects a search's rows and joins them into compressed rows. join_upper_rows makes three
 * passes: it records where each point's row lies and counts how many smaller points name each
 * point, lays out each row as those smaller neighbours followed by its own upper row, then
 * scatters every pair into both ends. Run in order the scatter leaves every row ascending; on the
 * team the smaller part of a row may fill out of order, so a last pass sorts those parts.
 */
#include "persistence/rips/radius_graph/upper_rows.hpp"

#include <algorithm>
#include <atomic>

#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::persistence {

// A unit stores one count per point and its entries flat, so a point's entries start at the sum of
// the counts before it in the same unit.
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
        // Returns the old value and adds one; atomic only on the team, where two units or two
        // points may bump the same counter.
        return on_team ? std::atomic_ref<std::size_t>(x).fetch_add(1, std::memory_order_relaxed) : x++;
    };
    // Where each point's row lies, and every point's degree.
    std::vector<std::uint32_t> unit_of(n, 0);
    // A point without a row keeps zeros here: an empty upper part.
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
        // Each upper entry j of some point is one smaller neighbour of j.
        for (const std::int32_t j : r.neighbour) bump(lower[static_cast<std::size_t>(j)]);
    }
    g.offsets.assign(n + 1, 0);
    // Rows 0: {1, 2} and 1: {2} for n = 3 give lower 0, 1, 2 and upper 2, 1, 0, so offsets 0, 2,
    // 4, 6.
    for (std::size_t i = 0; i < n; ++i) g.offsets[i + 1] = g.offsets[i] + lower[i] + upper[i];
    g.neighbours.resize(g.offsets[n]);
    g.lengths.resize(g.offsets[n]);
    // A row holds its smaller neighbours, then its larger ones. Walking the
    // pairs (i, j) by ascending i, then j, fills the smaller ones in order.
    std::vector<std::size_t>& cursor = lower;
    // The lower counts are no longer needed, so their storage becomes the cursors, each starting
    // at its row's first slot.
    std::copy(g.offsets.begin(), g.offsets.end() - 1, cursor.begin());
    const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(dynamic, 256) num_threads(vorta::region_threads(on_team))
    for (std::int64_t p = 0; p < count; ++p) {
        const auto i = static_cast<std::size_t>(p);
        const UpperRows& r = rows[unit_of[i]];
        // The upper part fills the row's tail in the row's ascending order; in the example point 0
        // writes 1 and 2 into slots 0 and 1, and its own number into slots 2 and 4.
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
    // Without the team points ran by ascending number, so each lower part is already ascending.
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
                // Rows whose lower part came out in order are left alone.
                if (std::is_sorted(g.neighbours.begin() + static_cast<std::ptrdiff_t>(first),
                                   g.neighbours.begin() + static_cast<std::ptrdiff_t>(last))) {
                    return;
                }
                row.clear();
                for (std::size_t s = first; s < last; ++s) row.emplace_back(g.neighbours[s], g.lengths[s]);
                // Neighbours in a row are distinct, so sorting the pairs orders by neighbour alone
                // and carries each length along.
                std::sort(row.begin(), row.end());
                for (std::size_t s = first; s < last; ++s) {
                    g.neighbours[s] = row[s - first].first;
                    g.lengths[s] = row[s - first].second;
                }
            });
        }
    }
    // Rethrows what the guard caught, only once the parallel region has ended.
    error.rethrow();
    return g;
}

}  // namespace vorta::persistence
