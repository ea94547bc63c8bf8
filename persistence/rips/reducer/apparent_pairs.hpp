#pragma once

// Apparent pairs: a column whose pivot has that column as its youngest facet
// among the columns keeps the pivot without a single addition (no earlier
// column holds the pivot at all), so it needs no reduction. The test runs from
// either side: from a column, by walking its cofaces to the pivot and the
// pivot's facets back; from a coface, by walking its facets to the youngest
// and that facet's cofaces to its pivot.

#include <cstddef>
#include <cstdint>

#include "persistence/rips/reducer/cleared_simplices.hpp"
#include "persistence/rips/reducer/facet_walk.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/reducer_workspace.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// The apparent-pair tests of the columns of dimension d. In dimension 1 a
// column's facets that count are the edges that are not spanning, and an edge
// is the youngest by rank. Above, the youngest facet is the youngest of all in
// column order (largest value, then smallest index), and the pair is apparent
// only when that facet is not cleared: every such pair dies at its birth's
// value, below the noise floor, so these columns are dropped, pair and all.
template <typename KeyCodec, typename Numbering>
class ApparentPairs {
public:
    using Key = typename KeyCodec::Key;
    using Workspace = ReducerWorkspace<KeyCodec, Numbering>;

    // `cleared` of dimension d; `edges`, in dimension 1, the apparent pivots
    // its assembly found (read when a coface looks for its apparent owner).
    ApparentPairs(const RipsComplex& complex, KeyCodec keys, Numbering numbering, std::int32_t d,
                  const ClearedSimplices& cleared, const ApparentPivots& edges)
        : c_(complex), keys_(keys), numbering_(numbering), d_(d), cleared_(cleared), edges_(edges) {}

    // Dimension 1, from the column of edge r: false when the edge has no
    // cofaces; else its pivot and whether the pair is apparent, with
    // ws.cofaces left on the pivot (the vertex it adds).
    bool edge_column(Workspace& ws, std::uint32_t r, Key& pivot, bool& apparent) const {
        const RipsEdge& e = c_.edges[r];
        const std::int32_t uv[2] = {e.u, e.v};
        ws.cofaces.start(uv, 2, e.length);
        if (!ws.cofaces.find_pivot(ws.slots, pivot)) return false;
        const std::uint32_t ru = c_.slot_edge[ws.slots[0]];
        const std::uint32_t rv = c_.slot_edge[ws.slots[1]];
        apparent = (cleared_.contains_edge(ru) || ru < r) && (cleared_.contains_edge(rv) || rv < r);
        return true;
    }

    // Dimension 2 and above, from the column of the clique that `search`
    // holds, with ws.cofaces on its pivot (find_pivot): is the clique the
    // pivot's youngest facet?
    template <typename Search>
    bool clique_is_youngest_facet_of_pivot(Workspace& ws, const Search& search) const {
        const std::size_t p =
            ws.facets.of_clique_and_vertex(search.vertices(), search, ws.cofaces.added_vertex(), ws.slots);
        SimplexEntry facet;
        return youngest_facet(ws.facets, facet) == p;
    }

    // From coface t: the apparent column that owns it as its pivot, if any.
    bool owner_of(Workspace& ws, Key t, SimplexEntry& owner) const {
        if (d_ == 1) return edge_owner_of(t, owner);
        const auto k = static_cast<std::size_t>(d_) + 2;
        ws.vertices.resize(k);
        numbering_.decode(c_, keys_.index(t), static_cast<std::int32_t>(k), ws.vertices.data());
        ws.facets.of_graph(ws.vertices.data(), k);
        SimplexEntry facet;
        const std::size_t left_out = youngest_facet(ws.facets, facet);
        ws.facets.facet_vertices(left_out, ws.facet_vertices);
        const auto youngest = [&] { return ws.facets.youngest_unspanning_edge(left_out); };
        if (cleared_.contains(facet.index, ws.facet_vertices.data(), youngest)) return false;
        ws.cofaces.start(ws.facet_vertices.data(), d_ + 1, facet.value);
        Key pivot{};
        if (ws.cofaces.find_pivot(ws.slots, pivot) && pivot == t) {
            owner = facet;
            return true;
        }
        return false;
    }

private:
    // Triangle t's apparent owner: its youngest edge that is not spanning,
    // when that edge's pivot is t.
    bool edge_owner_of(Key t, SimplexEntry& owner) const {
        std::int32_t x[3];
        std::uint32_t ranks[3];
        numbering_.triangle_edges(c_, keys_.index(t), x, ranks);
        ranks[2] = c_.edge_rank(x[1], x[2]);
        std::int64_t youngest = RipsComplex::kNoRank;
        for (const std::uint32_t r : ranks) {
            if (r == RipsComplex::kNoEdge) return false;
            youngest = c_.youngest_unspanning(youngest, r);
        }
        if (!edges_.edge_pivot_is(youngest, x)) return false;
        const RipsEdge& e = c_.edges[static_cast<std::size_t>(youngest)];
        owner = {e.index(c_.binomials), e.length};
        return true;
    }

    // The coface's facet that comes last in the column order of dimension d:
    // the position of the vertex it leaves out, and its entry.
    std::size_t youngest_facet(FacetWalk<Numbering>& facets, SimplexEntry& facet) const {
        bool found = false;
        std::size_t best = 0;
        facets.start();
        while (facets.has_next()) {
            facets.next();
            const FiltrationValue value =
                FiltrationRule::column_value(keys_, d_, facets.diameter(), facets.on_spanning_edge());
            if (!found || value > facet.value || (value == facet.value && facets.index() < facet.index)) {
                found = true;
                best = facets.left_out();
                facet = {facets.index(), value};
            }
        }
        return best;
    }

    const RipsComplex& c_;
    KeyCodec keys_;
    Numbering numbering_;
    std::int32_t d_;
    const ClearedSimplices& cleared_;
    const ApparentPivots& edges_;
};

}  // namespace vorta::persistence
