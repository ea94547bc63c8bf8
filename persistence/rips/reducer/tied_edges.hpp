#pragma once

// Dimension 1 where rounding ties its rows. Its columns, the edges, are in
// rank order (exact lengths), its rows, the triangles, in key order (rounded
// value, then index). Where many lengths round alike around one vertex (a
// clump finer than the rounding, a fine grid), the two orders disagree
// everywhere: an edge is rarely the youngest facet of its pivot, and columns
// add long chains of each other. Two facts give the same pairs faster:
//
// - Which rounded value a column's pivot holds does not change when the rows
//   of one rounded value are reordered among themselves (the number of
//   pivots among the rows of a value and above, of the first j columns, is
//   the rank of those rows in those columns). Rows ordered by exact values,
//   as the columns are, refine the key order: reduced so, each column dies at
//   the value it dies at in key order, in a reduction of mostly apparent
//   pairs (refined_edge_deaths).
// - Which rows are pivots, which clear dimension 2, depends on the order of
//   the rows and on the columns' span, not on the order of the columns. In
//   the order of the rows' own values (rounded length, then index, as the
//   columns of dimension 2 and above are) they are mostly apparent again
//   (level_order_edge_pivots).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/rips/reducer/apparent_pairs.hpp"
#include "persistence/rips/reducer/cleared_simplices.hpp"
#include "persistence/rips/reducer/column_reduction.hpp"
#include "persistence/rips/reducer/columns_to_reduce.hpp"
#include "persistence/rips/reducer/key_codecs.hpp"
#include "persistence/rips/reducer/parallel_units.hpp"
#include "persistence/rips/reducer/pivot_table.hpp"
#include "persistence/rips/reducer/reducer_workspace.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"
#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

// Whether the scan of dimension 1 found rounding to tie so many columns to
// longer edges that the reduction is better done as above: a sixteenth of
// the columns and more than a few. Elsewhere lengths within one step of
// rounding seldom meet in a triangle.
inline bool rounding_ties_edges(const detail::EdgeScan& scan) {
    constexpr std::size_t kFewTied = 256;
    if (scan.tied < kFewTied) return false;
    const auto columns = static_cast<std::size_t>(
        std::count(scan.state.begin(), scan.state.end(), detail::EdgeScan::kReduce));
    return scan.tied * 16 >= columns;
}

// Per edge rank, the value the edge's column dies at (+infinity for none) as
// in the reduction in key order, from the reduction with rows ordered by
// exact values. Ranks of spanning edges hold +infinity too. Adds to `freed`
// the bytes of the reduction's records.
template <typename Numbering>
std::vector<FiltrationValue> refined_edge_deaths(const RipsComplex& c, Numbering numbering,
                                                 const ClearedSimplices& cleared, TeamPlan& team, std::size_t& freed) {
    const RefinedKeyCodec keys;
    detail::EdgeScan scan = detail::scan_edges(c, keys, numbering, cleared, team);
    std::vector<FiltrationValue> death(c.edges.size(), std::numeric_limits<double>::infinity());
    for (std::size_t r = 0; r < c.edges.size(); ++r) {
        const std::uint32_t found = scan.state[r];
        if (found < detail::EdgeScan::kReduce) death[r] = keys.round(c.edges[found].length);
    }
    std::vector<PersistencePair> unused;
    DimensionColumns columns = detail::list_edge_columns(c, keys, scan, team, unused);
    const ApparentPairs<RefinedKeyCodec, Numbering> apparent(c, keys, numbering, 1, cleared, columns.apparent);
    ColumnReduction<RefinedKeyCodec, Numbering> reduction(c, keys, numbering, 1, columns.columns, apparent);
    reduction.reduce(team);
    freed += reduction.record_bytes();
    // The columns are the edges to reduce by descending rank.
    const std::vector<FiltrationValue>& reduced = reduction.deaths();
    std::size_t j = 0;
    for (std::size_t r = c.edges.size(); r-- > 0;) {
        if (scan.state[r] == detail::EdgeScan::kReduce) death[r] = reduced[j++];
    }
    return death;
}

// The apparent pairs of dimension 1 with the columns in the order of their
// rounded values: descending rounded length, then ascending index. An edge's
// facets that count are those that are not spanning, as in rank order.
template <typename KeyCodec, typename Numbering>
class LevelOrderEdgePairs {
public:
    using Key = typename KeyCodec::Key;
    using Workspace = ReducerWorkspace<KeyCodec, Numbering>;

    LevelOrderEdgePairs(const RipsComplex& complex, KeyCodec keys, Numbering numbering,
                        const ClearedSimplices& cleared, const ApparentPivots& apparent)
        : c_(complex), keys_(keys), numbering_(numbering), cleared_(cleared), apparent_(apparent) {}

    // Whether edge a comes after edge b in the column order, so is older.
    bool older(std::uint32_t a, std::uint32_t b) const {
        const double ra = keys_.round(c_.edges[a].length);
        const double rb = keys_.round(c_.edges[b].length);
        return ra < rb || (ra == rb && c_.edges[a].index(c_.binomials) > c_.edges[b].index(c_.binomials));
    }

    // From the column of edge r, with ws.cofaces on its pivot and ws.slots on
    // the pivot's other edges: is the edge the youngest of them?
    bool edge_is_youngest_facet(const Workspace& ws, std::uint32_t r) const {
        for (std::size_t i = 0; i < 2; ++i) {
            const std::uint32_t f = c_.slot_edge[ws.slots[i]];
            if (!cleared_.contains_edge(f) && !older(f, r)) return false;
        }
        return true;
    }

    // From coface t: the apparent column that owns it as its pivot, if any.
    bool owner_of(Workspace&, Key t, SimplexEntry& owner) const {
        std::int32_t x[3];
        std::uint32_t ranks[3];
        numbering_.triangle_edges(c_, keys_.index(t), x, ranks);
        ranks[2] = c_.edge_rank(x[1], x[2]);
        std::int64_t youngest = RipsComplex::kNoRank;
        for (const std::uint32_t r : ranks) {
            if (r == RipsComplex::kNoEdge) return false;
            if (cleared_.contains_edge(r)) continue;
            if (youngest == RipsComplex::kNoRank || older(static_cast<std::uint32_t>(youngest), r)) youngest = r;
        }
        if (!apparent_.edge_pivot_is(youngest, x)) return false;
        const RipsEdge& e = c_.edges[static_cast<std::size_t>(youngest)];
        owner = {e.index(c_.binomials), e.length};
        return true;
    }

private:
    const RipsComplex& c_;
    KeyCodec keys_;
    Numbering numbering_;
    const ClearedSimplices& cleared_;
    const ApparentPivots& apparent_;
};

// The pivots of dimension 1 in key order, as ClearedSimplices of dimension 2:
// the reduction with the columns in the order of their rounded values.
// `cleared` holds the spanning edges. Adds to `freed` the bytes of the
// reduction's records.
template <typename KeyCodec, typename Numbering>
ClearedSimplices level_order_edge_pivots(const RipsComplex& c, KeyCodec keys, Numbering numbering,
                                         const ClearedSimplices& cleared, TeamPlan& team, std::size_t& freed) {
    using Workspace = ReducerWorkspace<KeyCodec, Numbering>;
    constexpr std::size_t kRun = detail::kRankRun;
    const std::size_t edges = c.edges.size();
    ApparentPivots apparent;
    apparent.added_vertex.assign(edges, -1);
    const LevelOrderEdgePairs<KeyCodec, Numbering> pairs(c, keys, numbering, cleared, apparent);
    // Per run of ranks, its columns and its apparent pivots. An edge without
    // cofaces adds nothing to the columns' span, so it is left out.
    const std::size_t runs = (edges + kRun - 1) / kRun;
    std::vector<std::vector<SimplexEntry>> found(runs);
    std::vector<std::vector<SimplexIndex>> apparent_found(runs);
    const auto scan = [&](Workspace& ws, std::int64_t run) {
        const auto k = static_cast<std::size_t>(run);
        for (std::size_t r = k * kRun; r < std::min(edges, (k + 1) * kRun); ++r) {
            const auto rank = static_cast<std::uint32_t>(r);
            if (cleared.contains_edge(rank)) continue;
            const RipsEdge& e = c.edges[r];
            const std::int32_t uv[2] = {e.u, e.v};
            ws.cofaces.start(uv, 2, e.length);
            typename KeyCodec::Key pivot{};
            if (!ws.cofaces.find_pivot(ws.slots, pivot)) continue;
            if (pairs.edge_is_youngest_facet(ws, rank)) {
                apparent.added_vertex[r] = ws.cofaces.added_vertex();
                apparent_found[k].push_back(keys.index(pivot));
            } else {
                found[k].push_back({e.index(c.binomials), e.length});
            }
        }
    };
    const bool on_team = team.on_team(static_cast<double>(edges) * c.mean_degree() * kStepsPerCofaceScan);
    for_each_unit<Workspace>(on_team, static_cast<std::int64_t>(runs), 1, scan, c, keys, numbering);
    std::vector<SimplexEntry> columns;
    std::size_t apparent_count = 0;
    for (std::size_t k = 0; k < runs; ++k) {
        columns.insert(columns.end(), found[k].begin(), found[k].end());
        found[k] = std::vector<SimplexEntry>();
        apparent_count += apparent_found[k].size();
    }
    std::sort(columns.begin(), columns.end(), [&](const SimplexEntry& a, const SimplexEntry& b) {
        const double ra = keys.round(a.value);
        const double rb = keys.round(b.value);
        if (ra != rb) return ra > rb;
        return a.index < b.index;
    });
    ColumnReduction<KeyCodec, Numbering, LevelOrderEdgePairs<KeyCodec, Numbering>> reduction(c, keys, numbering, 1,
                                                                                            columns, pairs);
    reduction.reduce(team);
    freed += reduction.record_bytes();
    PivotTable claimed = reduction.take_pivots();
    std::size_t count = apparent_count;
    claimed.for_each([&](std::uint64_t, std::uint32_t) { ++count; });
    PivotTable all(count);
    claimed.for_each([&](std::uint64_t p, std::uint32_t column) { all.insert(p, column); });
    for (const auto& a : apparent_found) {
        for (const SimplexIndex p : a) all.insert(p, PivotTable::kApparentColumn);
    }
    return ClearedSimplices::pivots_in_one_table(2, std::move(all));
}

}  // namespace vorta::persistence
