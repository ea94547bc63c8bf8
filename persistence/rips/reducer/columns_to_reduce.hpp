#pragma once

// Assembling the columns of one dimension: every simplex that clearing leaves
// in, less those whose pair the assembly settles at once (no cofaces, or an
// apparent pair), in reduction order.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"
#include "persistence/rips/reducer/apparent_pairs.hpp"
#include "persistence/rips/reducer/cleared_simplices.hpp"
#include "persistence/rips/reducer/clique_search.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/parallel_units.hpp"
#include "persistence/rips/reducer/reducer_workspace.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"
#include "persistence/rips/reducer/table_clique_search.hpp"
#include "persistence/rips/team_plan.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// The columns of one dimension to reduce, in reduction order, and the pivots
// of the apparent ones.
struct DimensionColumns {
    std::vector<SimplexEntry> columns;
    ApparentPivots apparent;

    // Nothing to reduce, and nothing for the next dimension to clear.
    bool empty() const { return columns.empty() && apparent.empty(); }
};

namespace detail {

// Vertices whose edges or cliques one unit of parallel work scans. Fixed, so
// that nothing about the result depends on the team size.
inline constexpr std::size_t kVerticesPerScan = 8;
// Edge ranks per unit of the listing of dimension 1's pairs and columns.
inline constexpr std::size_t kRankRun = std::size_t{1} << 12;

// Steps of listing the simplices of dimension d >= 2, one per edge and
// squared mean degree for the triangles; from dimension 3 on, times how many
// more simplices an edge lies in where its neighbours are all adjacent (as in
// a dense complex): C(k - 1, d - 1) / (k - 1) * 3 / C(d + 1, 2) for mean
// degree k, never less than the triangles' count.
inline double clique_listing_steps(const RipsComplex& c, std::int32_t d) {
    const double k = c.mean_degree();
    double more = 6.0 / (static_cast<double>(d + 1) * d);
    for (std::int32_t j = 1; j <= d - 2; ++j) more *= std::max(0.0, k - 1 - j) / (j + 1);
    return static_cast<double>(c.edges.size()) * k * k * std::max(1.0, more);
}

// What the scan of dimension 1 found per edge, by rank: the rank of the
// longest edge of its apparent pivot, whose length gives the death, or one of
// the states below. Four bytes an edge, as a cloud of millions of points has
// tens of millions.
struct EdgeScan {
    static constexpr std::uint32_t kCleared = ~std::uint32_t{0};
    static constexpr std::uint32_t kNoCofaces = kCleared - 1;
    static constexpr std::uint32_t kReduce = kCleared - 2;

    std::vector<std::uint32_t> state;
    ApparentPivots apparent;
    // The columns whose pivot rounds to the edge's own value through a longer
    // edge, which rounding tied with it.
    std::size_t tied = 0;
};

// Dimension 1: each edge that is not spanning, visited along the rows of the
// graph, whose neighbours lie close together, rather than by rank, which jumps
// across the cloud: its pivot, and whether the pair is apparent.
template <typename KeyCodec, typename Numbering>
EdgeScan scan_edges(const RipsComplex& c, KeyCodec keys, Numbering numbering, const ClearedSimplices& cleared,
                    TeamPlan& team) {
    using Workspace = ReducerWorkspace<KeyCodec, Numbering>;
    const std::size_t edges = c.edges.size();
    EdgeScan out;
    out.apparent.added_vertex.assign(edges, -1);
    out.state.assign(edges, EdgeScan::kCleared);
    std::vector<std::uint32_t>& state = out.state;
    const ApparentPairs<KeyCodec, Numbering> apparent(c, keys, numbering, 1, cleared, out.apparent);
    const auto n = static_cast<std::size_t>(c.n());
    const auto chunks = static_cast<std::int64_t>((n + kVerticesPerScan - 1) / kVerticesPerScan);
    std::atomic<std::size_t> tied{0};
    const auto scan = [&](Workspace& ws, std::int64_t chunk) {
        std::size_t tied_here = 0;
        const std::size_t first = static_cast<std::size_t>(chunk) * kVerticesPerScan;
        for (std::size_t u = first; u < std::min(n, first + kVerticesPerScan); ++u) {
            const auto vu = static_cast<std::int32_t>(u);
            // Each edge once, from its smaller end; dimension 1's cleared
            // edges are the spanning ones.
            const std::size_t from = c.in_table() ? c.row_begin(vu) + u + 1 : c.row_begin(vu);
            for (std::size_t s = from; s < c.row_end(vu); ++s) {
                const std::int32_t v = c.slot_vertex(s);
                if (static_cast<std::size_t>(v) < u) continue;
                const std::uint32_t r = c.slot_edge[s];
                if (r == RipsComplex::kNoEdge || c.slot_is_spanning(s)) continue;
                const RipsEdge e{vu, v, c.slot_length(s)};
                typename KeyCodec::Key pivot{};
                bool is_apparent = false;
                bool tied = false;
                if (!apparent.edge_column(ws, r, e, pivot, is_apparent, tied)) {
                    state[r] = EdgeScan::kNoCofaces;
                    continue;
                }
                if (!is_apparent) {
                    state[r] = EdgeScan::kReduce;
                    tied_here += tied;
                    continue;
                }
                out.apparent.added_vertex[r] = ws.cofaces.added_vertex();
                // The pivot's value is that of its longest edge, the one of
                // the largest rank.
                state[r] = std::max({r, c.slot_edge[ws.slots[0]], c.slot_edge[ws.slots[1]]});
            }
        }
        if (tied_here != 0) tied.fetch_add(tied_here, std::memory_order_relaxed);
    };
    const bool on_team = team.on_team(static_cast<double>(edges) * c.mean_degree() * kStepsPerCofaceScan);
    for_each_unit<Workspace>(on_team, chunks, 16, scan, c, keys, numbering);
    out.tied = tied.load();
    return out;
}

// Dimension 1 from its scan: the edges without cofaces and the apparent pairs
// are paired here, by descending rank; the others are the columns, by
// descending rank too. With `deaths` (by rank) the others are paired too,
// after the first ones, and no column is left.
template <typename KeyCodec>
DimensionColumns list_edge_columns(const RipsComplex& c, KeyCodec keys, EdgeScan& scan, TeamPlan& team,
                                   std::vector<PersistencePair>& pairs,
                                   const std::vector<FiltrationValue>* deaths = nullptr) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::size_t edges = c.edges.size();
    const std::vector<std::uint32_t>& state = scan.state;
    DimensionColumns out;
    // By descending rank, in fixed runs of ranks on the team: each run counts
    // its pairs and columns, then writes them where the runs before it end.
    const std::size_t runs = (edges + kRankRun - 1) / kRankRun;
    const auto run_ranks = [&](std::size_t k, auto&& visit) {
        const std::size_t hi = edges - k * kRankRun;
        for (std::size_t r = hi; r-- > (hi > kRankRun ? hi - kRankRun : 0);) {
            const RipsEdge& e = c.edges[r];
            const std::uint32_t found = state[r];
            if (found == EdgeScan::kReduce) {
                if (deaths == nullptr) {
                    visit(nullptr, &e);
                } else {
                    const PersistencePair p(e.length, (*deaths)[r], 1);
                    if (!FiltrationRule::is_noise(p)) visit(nullptr, &p);
                }
            } else if (found != EdgeScan::kCleared) {
                const double death = found == EdgeScan::kNoCofaces ? kInf : keys.round(c.edges[found].length);
                const PersistencePair p(e.length, death, 1);
                if (!FiltrationRule::is_noise(p)) visit(&p, nullptr);
            }
        }
    };
    // Per run, the pairs and the columns (or, with `deaths`, the later pairs).
    std::vector<std::size_t> pair_at(runs + 1, 0);
    std::vector<std::size_t> column_at(runs + 1, 0);
    const auto run_count = static_cast<std::int64_t>(runs);
    const bool list_on_team = team.on_team(static_cast<double>(edges) * kStepsPerEdgeRank);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(list_on_team))
    for (std::int64_t k = 0; k < run_count; ++k) {
        const auto at = static_cast<std::size_t>(k) + 1;
        run_ranks(static_cast<std::size_t>(k), [&](const PersistencePair* p, const void*) {
            ++(p != nullptr ? pair_at : column_at)[at];
        });
    }
    pair_at[0] = pairs.size();
    for (std::size_t k = 0; k < runs; ++k) {
        pair_at[k + 1] += pair_at[k];
        column_at[k + 1] += column_at[k];
    }
    // The later pairs (with `deaths`) come after the first ones. Else the
    // reduction appends a pair per column at most: room for them now spares
    // the list a doubling.
    const std::size_t later = pair_at[runs];
    pairs.reserve(pair_at[runs] + column_at[runs]);
    if (deaths != nullptr) {
        pairs.resize(pair_at[runs] + column_at[runs]);
    } else {
        pairs.resize(pair_at[runs]);
        out.columns.resize(column_at[runs]);
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(list_on_team))
    for (std::int64_t k = 0; k < run_count; ++k) {
        std::size_t to_pair = pair_at[static_cast<std::size_t>(k)];
        std::size_t to_column = column_at[static_cast<std::size_t>(k)];
        run_ranks(static_cast<std::size_t>(k), [&](const PersistencePair* p, const void* other) {
            if (p != nullptr) {
                pairs[to_pair++] = *p;
            } else if (deaths != nullptr) {
                pairs[later + to_column++] = *static_cast<const PersistencePair*>(other);
            } else {
                out.columns[to_column++] = {static_cast<const RipsEdge*>(other)->index(c.binomials),
                                            static_cast<const RipsEdge*>(other)->length};
            }
        });
    }
    out.apparent = std::move(scan.apparent);
    return out;
}

// Dimension 2 and above: the cliques of d + 1 vertices that are not cleared
// and not apparent, in reduction order: descending value, then ascending
// index. (Among equal values the larger index comes first in the filtration,
// as among the rows; a simplex then mostly is the youngest facet of its pivot,
// and the pair apparent. The pairs' values do not depend on that choice.) The
// pivots of the apparent pairs go to `apparent.pivots` when `keep_apparent`
// (a next dimension will be cleared by them).
template <typename KeyCodec, typename Numbering>
DimensionColumns clique_columns(const RipsComplex& c, KeyCodec keys, Numbering numbering, std::int32_t d,
                                const ClearedSimplices& cleared, bool keep_apparent, TeamPlan& team) {
    const auto n = static_cast<std::size_t>(c.n());
    const std::size_t chunks = (n + kVerticesPerScan - 1) / kVerticesPerScan;
    std::vector<std::vector<SimplexEntry>> found(chunks);
    std::vector<std::vector<SimplexIndex>> apparent_found(chunks);
    const ApparentPivots none;
    const ApparentPairs<KeyCodec, Numbering> apparent(c, keys, numbering, d, cleared, none);
    struct Workspace {
        Workspace(const RipsComplex& c, KeyCodec keys, Numbering numbering, std::int32_t d)
            : ws(c, keys, numbering), search(c, d) {}
        ReducerWorkspace<KeyCodec, Numbering> ws;
        CliqueSearch search;
    };
    const auto list = [&](Workspace& w, std::int64_t chunk) {
        ReducerWorkspace<KeyCodec, Numbering>& ws = w.ws;
        auto& out = found[static_cast<std::size_t>(chunk)];
        auto& out_apparent = apparent_found[static_cast<std::size_t>(chunk)];
        // From dimension 3 on a cleared simplex is never apparent (see
        // ApparentPairs::clique_is_youngest_facet_of_pivot), so the apparent
        // ones, most of them, are not looked up among the cleared.
        const bool cleared_first = d == 2;
        auto emit = [&](double diameter, bool spanning, std::int64_t youngest) {
            const std::vector<std::int32_t>& clique = w.search.vertices();
            const SimplexIndex index = numbering.index(c, clique.data(), d + 1);
            const auto is_cleared = [&] { return cleared.contains(index, clique.data(), [youngest] { return youngest; }); };
            if (cleared_first && is_cleared()) return;
            const FiltrationValue value = FiltrationRule::column_value(keys, d, diameter, spanning);
            ws.cofaces.start(clique.data(), d + 1, value);
            typename KeyCodec::Key pivot{};
            if (!ws.cofaces.find_pivot(ws.slots, pivot)) {
                if (cleared_first || !is_cleared()) out.push_back({index, value});
                return;
            }
            if (apparent.clique_is_youngest_facet_of_pivot(ws, w.search, pivot, value)) {
                if (keep_apparent) out_apparent.push_back(keys.index(pivot));
                return;
            }
            if (cleared_first || !is_cleared()) out.push_back({index, value});
        };
        const std::size_t first = static_cast<std::size_t>(chunk) * kVerticesPerScan;
        for (std::size_t u = first; u < std::min(n, first + kVerticesPerScan); ++u) {
            w.search.from_vertex(static_cast<std::int32_t>(u), emit);
        }
        out.shrink_to_fit();
    };
    const bool on_team = team.on_team(clique_listing_steps(c, d));
    for_each_unit<Workspace>(on_team, static_cast<std::int64_t>(chunks), 1, list, c, keys, numbering, d);

    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    // Each chunk's list is given back as it is copied, so the two copies
    // together hold little more than one.
    DimensionColumns out;
    out.columns.reserve(total);
    for (auto& f : found) {
        out.columns.insert(out.columns.end(), f.begin(), f.end());
        f = std::vector<SimplexEntry>();
    }
    for (auto& a : apparent_found) {
        out.apparent.pivots.insert(out.apparent.pivots.end(), a.begin(), a.end());
        a = std::vector<SimplexIndex>();
    }
    std::sort(out.columns.begin(), out.columns.end(), [](const SimplexEntry& a, const SimplexEntry& b) {
        if (a.value != b.value) return a.value > b.value;
        return a.index < b.index;
    });
    return out;
}

// clique_columns on a complex kept in a table. The cliques come from the
// table's rows (TableCliqueSearch) in units of a start edge each, and a
// clique's pivot, where it has the clique's own value, is the largest t at
// which the maxima of the clique's rows keep that value.
template <typename KeyCodec, typename Numbering>
DimensionColumns table_clique_columns(const RipsComplex& c, KeyCodec keys, Numbering numbering, std::int32_t d,
                                      const ClearedSimplices& cleared, bool keep_apparent, TeamPlan& team) {
    const auto n = static_cast<std::size_t>(c.n());
    const ApparentPivots none;
    const ApparentPairs<KeyCodec, Numbering> apparent(c, keys, numbering, d, cleared, none);
    struct Workspace {
        Workspace(const RipsComplex& c, std::int32_t d) : search(c, d) {}
        TableCliqueSearch search;
        ClearedSimplices::TrianglesOfEdge cleared_of_edge;  // dimension 2, indexed: those of the start edge
        std::vector<SimplexEntry> found;
        std::vector<SimplexIndex> apparent_found;
    };
    // From dimension 3 on a cleared simplex is never apparent (see
    // ApparentPairs::clique_is_youngest_facet_of_pivot), so the apparent
    // ones, most of them, are not looked up among the cleared.
    const bool cleared_first = d == 2;
    const bool by_edge = d == 2 && cleared.triangles_indexed();
    const auto list = [&](Workspace& w, std::int64_t unit) {
        auto emit = [&](double diameter) {
            const std::vector<std::int32_t>& clique = w.search.vertices();
            const SimplexIndex index = w.search.index();
            bool spanning = false;
            if (d == 2) {
                spanning = c.slot_spanning[w.search.slot(0, 1)] != 0 || c.slot_spanning[w.search.slot(0, 2)] != 0 ||
                           c.slot_spanning[w.search.slot(1, 2)] != 0;
            }
            const auto youngest = [&] {
                std::int64_t r = RipsComplex::kNoRank;
                for (std::size_t a = 0; a < 3; ++a) {
                    for (std::size_t b = a + 1; b < 3; ++b) r = c.youngest_unspanning(r, c.slot_edge[w.search.slot(a, b)]);
                }
                return r;
            };
            const auto is_cleared = [&] {
                return by_edge ? w.cleared_of_edge.contains(clique[2]) : cleared.contains(index, clique.data(), youngest);
            };
            if (cleared_first && is_cleared()) return;
            const FiltrationValue value = FiltrationRule::column_value(keys, d, diameter, spanning);
            std::int32_t t = -1;
            typename KeyCodec::Key pivot{};
            if (apparent.table_pivot_at_value(clique, w.search.prefix_maxima(), value, t, pivot) &&
                apparent.table_clique_is_youngest_facet(clique, t, value, spanning)) {
                if (keep_apparent) w.apparent_found.push_back(keys.index(pivot));
                return;
            }
            if (cleared_first || !is_cleared()) w.found.push_back({index, value});
        };
        // Unit: start vertex u and a run of kVerticesPerScan second vertices.
        const auto runs = static_cast<std::int64_t>((n + kVerticesPerScan - 1) / kVerticesPerScan);
        const auto u = static_cast<std::int32_t>(unit / runs);
        const auto first = static_cast<std::int32_t>((unit % runs) * static_cast<std::int64_t>(kVerticesPerScan));
        const std::int32_t last = std::min(static_cast<std::int32_t>(n), first + static_cast<std::int32_t>(kVerticesPerScan));
        for (std::int32_t v = std::max(first, u + 1); v < last; ++v) {
            if (c.slot_edge[static_cast<std::size_t>(u) * c.stride + static_cast<std::size_t>(v)] == RipsComplex::kNoEdge) continue;
            // Its triangles come in ascending third vertex.
            if (by_edge) w.cleared_of_edge = cleared.triangles_of_edge(u, v);
            w.search.from_edge(u, v, emit);
        }
    };
    const auto units = static_cast<std::int64_t>(n * ((n + kVerticesPerScan - 1) / kVerticesPerScan));
    // Each thread's columns, joined in any order: they are sorted next.
    std::vector<std::unique_ptr<Workspace>> spaces;
    FirstException error;
    const bool on_team = team.on_team(clique_listing_steps(c, d));
#pragma omp parallel num_threads(vorta::region_threads(on_team))
    {
        Workspace* ws = nullptr;
        error.guard([&] {
#pragma omp critical(vorta_table_clique_columns)
            {
                spaces.push_back(std::make_unique<Workspace>(c, d));
                ws = spaces.back().get();
            }
        });
#pragma omp for schedule(dynamic, 4)
        for (std::int64_t unit = 0; unit < units; ++unit) {
            if (ws != nullptr) error.guard([&] { list(*ws, unit); });
        }
    }
    error.rethrow();
    DimensionColumns out;
    std::size_t total = 0;
    for (const auto& w : spaces) total += w->found.size();
    out.columns.reserve(total);
    for (auto& w : spaces) {
        out.columns.insert(out.columns.end(), w->found.begin(), w->found.end());
        w->found = std::vector<SimplexEntry>();
        out.apparent.pivots.insert(out.apparent.pivots.end(), w->apparent_found.begin(), w->apparent_found.end());
        w->apparent_found = std::vector<SimplexIndex>();
    }
    std::sort(out.columns.begin(), out.columns.end(), [](const SimplexEntry& a, const SimplexEntry& b) {
        if (a.value != b.value) return a.value > b.value;
        return a.index < b.index;
    });
    return out;
}

}  // namespace detail

// The columns of dimension d (cleared by `cleared`); the pairs that need no
// reduction go to `pairs` (only dimension 1 has any: above, they are all
// below the noise floor). The apparent pivots are kept for clearing when
// `keep_apparent`; dimension 1 keeps them always, as its reduction reads them.
template <typename KeyCodec, typename Numbering>
DimensionColumns assemble_columns_to_reduce(const RipsComplex& c, KeyCodec keys, Numbering numbering, std::int32_t d,
                                            const ClearedSimplices& cleared, bool keep_apparent, TeamPlan& team,
                                            std::vector<PersistencePair>& pairs) {
    if (d == 1) {
        detail::EdgeScan scan = detail::scan_edges(c, keys, numbering, cleared, team);
        return detail::list_edge_columns(c, keys, scan, team, pairs);
    }
    if (c.in_table()) return detail::table_clique_columns(c, keys, numbering, d, cleared, keep_apparent, team);
    return detail::clique_columns(c, keys, numbering, d, cleared, keep_apparent, team);
}

}  // namespace vorta::persistence
