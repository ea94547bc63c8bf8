#pragma once

// Apparent pairs: a column whose pivot has that column as its youngest facet
// among the columns keeps the pivot without a single addition (no earlier
// column holds the pivot at all), so it needs no reduction. The test runs from
// either side: from a column, by walking its cofaces to the pivot and the
// pivot's facets back; from a coface, by walking its facets to the youngest
// and that facet's cofaces to its pivot.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/cleared_simplices.hpp"
#include "persistence/rips/reducer/facet_walk.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/reducer_workspace.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"
#include "persistence/rips/reducer/table_rows.hpp"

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

    // Dimension 1, from the column of edge r, `e`: false when the edge has no
    // cofaces; else whether the pair is apparent, with its pivot and
    // ws.cofaces left on it (the vertex it adds), and whether the pivot holds
    // the edge's value through a longer edge (`tied`, by rounding). On a
    // complex kept in a table the pivot of a pair that is not apparent is
    // left out where it holds a higher value than the edge.
    bool edge_column(Workspace& ws, std::uint32_t r, const RipsEdge& e, Key& pivot, bool& apparent,
                     bool& tied) const {
        const std::int32_t uv[2] = {e.u, e.v};
        ws.cofaces.start(uv, 2, e.length);
        apparent = false;
        tied = false;
        bool at_value = true;
        if (c_.in_table()) {
            // A pivot of a higher value than the edge's holds a longer edge,
            // a younger one: the pair is apparent only where that edge is
            // spanning, so at an endpoint whose spanning edges reach beyond
            // the edge's length. Elsewhere the pivot is not looked for.
            using AtValue = typename decltype(ws.cofaces)::AtValue;
            const AtValue found = ws.cofaces.find_pivot_at_value(ws.slots, pivot);
            if (found == AtValue::NO_COFACES) return false;
            if (found == AtValue::ABOVE) {
                const auto& longest = c_.longest_spanning;
                if (std::max(longest[static_cast<std::size_t>(e.u)], longest[static_cast<std::size_t>(e.v)]) <= e.length) {
                    return true;
                }
                ws.cofaces.start(uv, 2, e.length);
                ws.cofaces.find_pivot(ws.slots, pivot);
                at_value = false;
            }
        } else if (!ws.cofaces.find_pivot(ws.slots, pivot)) {
            return false;
        } else {
            at_value = keys_.same_filtration(pivot, keys_.encode(e.length, 0));
        }
        // The cleared edges of dimension 1 are the spanning ones.
        const auto older = [&](std::size_t slot) { return c_.slot_edge[slot] < r || c_.slot_is_spanning(slot); };
        apparent = older(ws.slots[0]) && older(ws.slots[1]);
        tied = at_value && std::max(c_.slot_length(ws.slots[0]), c_.slot_length(ws.slots[1])) > e.length;
        return true;
    }

    // Dimension 2 and above, from the column of the clique that `search`
    // holds, of column value `value`, with ws.cofaces on its pivot
    // (find_pivot): is the clique the pivot's youngest facet?
    //
    // From dimension 3 on every column value is rounded, and a facet's index
    // falls as the vertex it leaves out rises. A pivot of a higher value than
    // the clique's has that value's longest edge in a facet other than the
    // clique, which is younger. At the clique's own value no facet's value is
    // higher, and only those that leave out a vertex above the added one come
    // first among equal values: the clique is the youngest when each of those
    // has a lower value. Nor is such a clique ever cleared: a pivot of the
    // dimension below is a sum of earlier columns of this one, one of which
    // holds any coface it has, so it is not the youngest facet of its pivot.
    template <typename Search>
    bool clique_is_youngest_facet_of_pivot(Workspace& ws, const Search& search, Key pivot, FiltrationValue value) const {
        if (d_ == 2) {
            const std::size_t p =
                ws.facets.of_clique_and_vertex(search.vertices(), search, ws.cofaces.added_vertex(), ws.slots);
            SimplexEntry facet;
            return youngest_facet(ws.facets, facet) == p;
        }
        if (!keys_.same_filtration(pivot, keys_.encode(value, 0))) return false;
        const std::vector<std::int32_t>& v = search.vertices();
        const std::int32_t t = ws.cofaces.added_vertex();
        const std::size_t k = v.size();
        for (std::size_t b = k; b-- > 0 && v[b] > t;) {
            // The facet without v[b]: the clique's edges and those to t that miss it.
            double diameter = 0.0;
            for (std::size_t i = 0; i < k; ++i) {
                if (i == b) continue;
                diameter = std::max(diameter, c_.slot_length(ws.slots[i]));
                for (std::size_t j = i + 1; j < k; ++j) {
                    if (j != b) diameter = std::max(diameter, c_.slot_length(search.slot(i, j)));
                }
            }
            if (FiltrationRule::column_value(keys_, d_, diameter, false) == value) return false;
        }
        return true;
    }

    // On a complex kept in a table, for the clique with ascending vertices v
    // whose first vertices' rows have the maxima `prefix` (TableCliqueSearch):
    // the largest t whose coface holds the clique's column value `value`,
    // with that coface's key; false when no coface does (the pivot, if any,
    // then holds a higher value, and the pair is not apparent).
    bool table_pivot_at_value(const std::vector<std::int32_t>& v, const double* prefix, FiltrationValue value,
                              std::int32_t& t, Key& pivot) const {
        const double* rows[2] = {prefix, table_row(v.back())};
        const Key floor = keys_.encode(value, 0);
        const double bound = keys_.bound_above(value);
        auto hi = static_cast<std::size_t>(c_.n());
        for (;;) {
            const std::ptrdiff_t found = table_last_below(rows, 2, value, hi, bound);
            if (found < 0) return false;
            const auto at = static_cast<std::size_t>(found);
            const Key key = keys_.encode(std::max({value, rows[0][at], rows[1][at]}), 0);
            if (keys_.same_filtration(key, floor)) {
                t = static_cast<std::int32_t>(found);
                pivot = key | coface_index(v, t);
                return true;
            }
            hi = at;
        }
    }

    // On a complex kept in a table: is the clique with ascending vertices v,
    // of column value `value`, the youngest facet of its coface with t, which
    // holds that value? As clique_is_youngest_facet_of_pivot decides; in
    // dimension 2 `spanning` says whether one of the clique's edges is.
    bool table_clique_is_youngest_facet(const std::vector<std::int32_t>& v, std::int32_t t, FiltrationValue value,
                                        bool spanning) const {
        const std::size_t k = v.size();
        const double* to_t = table_row(t);
        if (d_ == 2) {
            const char* spanning_t = c_.slot_spanning.data() + static_cast<std::size_t>(t) * c_.stride;
            for (std::size_t i = 0; i < 3; ++i) spanning = spanning || spanning_t[v[i]] != 0;
            // Without a spanning edge every facet's value is rounded, as from
            // dimension 3 on.
            if (spanning) return youngest_of_triangle_facets(v, t, value);
        }
        for (std::size_t b = k; b-- > 0 && v[b] > t;) {
            double diameter = 0.0;
            for (std::size_t i = 0; i < k; ++i) {
                if (i == b) continue;
                diameter = std::max(diameter, to_t[v[i]]);
                const double* from = table_row(v[i]);
                for (std::size_t j = i + 1; j < k; ++j) {
                    if (j != b) diameter = std::max(diameter, from[v[j]]);
                }
            }
            if (FiltrationRule::column_value(keys_, d_, diameter, false) == value) return false;
        }
        return true;
    }

    // From coface t: the apparent column that owns it as its pivot, if any.
    bool owner_of(Workspace& ws, Key t, SimplexEntry& owner) const {
        if (d_ == 1) return edge_owner_of(t, owner);
        const auto k = static_cast<std::size_t>(d_) + 2;
        if (c_.in_table() && k <= kTableCoface) return table_owner_of(ws, t, owner);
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
    // The most vertices of a coface whose owner the table's own search finds.
    static constexpr std::size_t kTableCoface = 8;

    // owner_of on a complex kept in a table: the youngest facet from the
    // lengths of the coface's edges, and whether its pivot is the coface,
    // that is whether no vertex above the one it leaves out makes a coface
    // of the facet's value.
    bool table_owner_of(Workspace& ws, Key t, SimplexEntry& owner) const {
        const auto k = static_cast<std::size_t>(d_) + 2;
        ws.vertices.resize(k);
        numbering_.decode(c_, keys_.index(t), static_cast<std::int32_t>(k), ws.vertices.data());
        const std::int32_t* w = ws.vertices.data();
        double length[kTableCoface][kTableCoface];
        bool spanning[kTableCoface][kTableCoface] = {};
        for (std::size_t i = 0; i < k; ++i) {
            const double* row = table_row(w[i]);
            for (std::size_t j = i + 1; j < k; ++j) {
                length[i][j] = row[w[j]];
                if (d_ == 2) spanning[i][j] = c_.slot_spanning[table_slot(w[i], w[j])] != 0;
            }
        }
        // The youngest facet: the largest value; among equal values the last
        // left out, whose index is the smallest.
        std::size_t best = 0;
        FiltrationValue best_value = 0.0;
        for (std::size_t o = 0; o < k; ++o) {
            double diameter = 0.0;
            bool on_spanning = false;
            for (std::size_t i = 0; i < k; ++i) {
                for (std::size_t j = i + 1; j < k; ++j) {
                    if (i == o || j == o) continue;
                    diameter = std::max(diameter, length[i][j]);
                    on_spanning = on_spanning || spanning[i][j];
                }
            }
            const FiltrationValue value = FiltrationRule::column_value(keys_, d_, diameter, on_spanning);
            if (o == 0 || value >= best_value) {
                best = o;
                best_value = value;
            }
        }
        ws.facet_vertices.clear();
        for (std::size_t i = 0; i < k; ++i) {
            if (i != best) ws.facet_vertices.push_back(w[i]);
        }
        const std::int32_t* f = ws.facet_vertices.data();
        const SimplexIndex index = numbering_.index(c_, f, d_ + 1);
        const auto youngest = [&] {
            std::int64_t r = RipsComplex::kNoRank;
            for (std::size_t i = 0; i < k - 1; ++i) {
                for (std::size_t j = i + 1; j < k - 1; ++j) r = c_.youngest_unspanning(r, c_.slot_edge[table_slot(f[i], f[j])]);
            }
            return r;
        };
        if (cleared_.contains(index, f, youngest)) return false;
        const double* rows[kTableCoface];
        for (std::size_t i = 0; i < k - 1; ++i) rows[i] = table_row(f[i]);
        const Key floor = keys_.encode(best_value, 0);
        const double bound = keys_.bound_above(best_value);
        auto hi = static_cast<std::size_t>(c_.n());
        for (;;) {
            const std::ptrdiff_t found = table_last_below(rows, k - 1, best_value, hi, bound);
            if (found < 0) return false;
            double g = best_value;
            for (std::size_t i = 0; i < k - 1; ++i) g = std::max(g, rows[i][found]);
            if (keys_.same_filtration(keys_.encode(g, 0), floor)) {
                if (found != w[best]) return false;
                owner = {index, best_value};
                return true;
            }
            hi = static_cast<std::size_t>(found);
        }
    }

    const double* table_row(std::int32_t v) const { return c_.table.data() + static_cast<std::size_t>(v) * c_.stride; }
    std::size_t table_slot(std::int32_t a, std::int32_t b) const {
        return static_cast<std::size_t>(a) * c_.stride + static_cast<std::size_t>(b);
    }
    // table_clique_is_youngest_facet for a triangle v and t where an edge is
    // spanning: the values of all four facets, some exact.
    bool youngest_of_triangle_facets(const std::vector<std::int32_t>& v, std::int32_t t, FiltrationValue value) const {
        // The four vertices w, the clique's with t at position p; edge {i, j}
        // of w at i * 4 + j.
        std::int32_t w[4];
        std::size_t p = 0;
        while (p < 3 && v[p] < t) ++p;
        for (std::size_t i = 0, j = 0; i < 4; ++i) w[i] = i == p ? t : v[j++];
        double length[16];
        bool spanning[16];
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = i + 1; j < 4; ++j) {
                const std::size_t s = table_slot(w[i], w[j]);
                length[i * 4 + j] = c_.table[s];
                spanning[i * 4 + j] = c_.slot_spanning[s] != 0;
            }
        }
        for (std::size_t o = 0; o < 4; ++o) {
            if (o == p) continue;
            double diameter = 0.0;
            bool on_spanning = false;
            for (std::size_t i = 0; i < 4; ++i) {
                for (std::size_t j = i + 1; j < 4; ++j) {
                    if (i == o || j == o) continue;
                    diameter = std::max(diameter, length[i * 4 + j]);
                    on_spanning = on_spanning || spanning[i * 4 + j];
                }
            }
            // A facet's index falls as the vertex it leaves out rises.
            const FiltrationValue facet = FiltrationRule::column_value(keys_, d_, diameter, on_spanning);
            if (facet > value || (facet == value && o > p)) return false;
        }
        return true;
    }

    // The combinatorial index of the clique with ascending vertices v and t.
    SimplexIndex coface_index(const std::vector<std::int32_t>& v, std::int32_t t) const {
        SimplexIndex index = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (at == i && t < v[i]) index += c_.binomials.at(t, static_cast<std::int32_t>(at++) + 1);
            index += c_.binomials.at(v[i], static_cast<std::int32_t>(at++) + 1);
        }
        if (at == v.size()) index += c_.binomials.at(t, static_cast<std::int32_t>(at) + 1);
        return index;
    }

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
