#include "persistence/rips/radius_graph/build_radius_graph.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core_common/first_exception.hpp"
#include "core_common/freed_memory.hpp"
#include "core_common/team_threads.hpp"
#include "persistence/rips/radius_graph/all_pairs/all_pairs_search.hpp"
#include "persistence/rips/radius_graph/cell_grid.hpp"
#include "persistence/rips/radius_graph/upper_rows.hpp"

namespace vorta::persistence {

namespace {

// Points per unit of parallel work. Fixed, so that nothing about the result
// depends on the team size.
constexpr std::size_t kChunk = 256;

// Runs fill(unit, rows) for units 0 .. units-1 (on the default team as
// `team` decides for `work` steps), each filling the upper rows of some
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
    RadiusGraph graph = join_upper_rows(n, rows, team.on_team(entries * kStepsPerJoinedEdge));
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

RadiusGraph build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                               double team_steps, bool renumber) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("radius graph supports at most 2147483647 points");
    }
    TeamPlan team(team_steps);
    if (grid_may_pay(dimension, n, max_radius)) {
        const bool grid_on_team = team.on_team(static_cast<double>(n) * kStepsPerGridPoint);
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
            return search_upper_rows(n, first_cell.size() - 1, team, candidates * kStepsPerGridCandidate,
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

void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths) {
    radius_graph_to_lists(build_radius_graph(coordinates, dimension, n, max_radius), adjacency, edge_lengths);
}

}  // namespace vorta::persistence
