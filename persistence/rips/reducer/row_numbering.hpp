#pragma once

// Simplex indices for clouds whose combinatorial indices outgrow 64 bits: a
// simplex of three or more vertices is numbered by its smallest vertex and the
// positions of the others in that vertex's graph row. Only the simplices the
// graph can form get a number, so a sparse graph of hundreds of millions of
// points keeps 64-bit indices and keys. Edges keep their combinatorial index.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/binomial_table.hpp"
#include "persistence/rips/reducer/combinatorial_numbering.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// The simplex with smallest vertex m and its other j - 1 vertices at row
// positions p_1 < ... < p_{j-1} of m's row gets index
//   m * C(D, j - 1) + sum of C(p_i, i),
// D the longest row. Indices order by smallest vertex first, so adding a
// vertex t to a simplex gives indices that grow with t: the coboundary walk
// still meets cofaces by descending index.
class RowNumbering {
public:
    // For simplices of up to `top` vertices of the graph. Throws
    // std::overflow_error when their indices do not fit 64 bits.
    RowNumbering(const RadiusGraph& graph, std::int32_t top) {
        std::size_t longest = 0;
        for (std::int32_t v = 0; v < graph.n; ++v) longest = std::max(longest, graph.degree(v));
        const auto d =
            static_cast<std::int32_t>(std::min<std::size_t>(longest, std::numeric_limits<std::int32_t>::max()));
        // Edges: C(n, 2) indices; every n below 2^31 fits. The bounds are
        // checked before the table is made, which a refused call never needs.
        indices_ = largest_binomial_up_to(graph.n, 2);
        for (std::int32_t j = 3; j <= top; ++j) {
            const unsigned __int128 all =
                static_cast<unsigned __int128>(largest_binomial_up_to(d, j - 1)) * static_cast<unsigned>(graph.n);
            if (exact_binomial_limit(d) < j - 1 || all > std::numeric_limits<std::uint64_t>::max()) {
                throw std::overflow_error("Vietoris-Rips reducer cannot index simplices of " + std::to_string(j) +
                                          " vertices among " + std::to_string(graph.n) + " points of up to " +
                                          std::to_string(longest) + " neighbours in 64 bits");
            }
            indices_ = std::max(indices_, static_cast<std::uint64_t>(all));
        }
        positions_ = BinomialTable(d, std::max(top - 1, 1));
        row_ = d;
        // One more, left 0: a walk on a simplex of `top` vertices asks for its
        // cofaces' base, though the graph holds none of them.
        per_vertex_.assign(static_cast<std::size_t>(std::max(top, 3)) + 2, 0);
        for (std::int32_t j = 3; j <= top; ++j) per_vertex_[static_cast<std::size_t>(j)] = positions_(d, j - 1);
    }

    // Every index of the simplices numbered is below this.
    std::uint64_t indices() const { return indices_; }

    // C(p, i): what a vertex at row position p adds as the i-th after the smallest.
    SimplexIndex term(std::size_t p, std::int32_t i) const {
        return positions_(static_cast<std::int32_t>(p), i);
    }
    SimplexIndex per_vertex(std::int32_t j) const { return per_vertex_[static_cast<std::size_t>(j)]; }

    // The index of the simplex with smallest vertex m and the `count` more
    // ascending vertices `rest`, all of them in m's row.
    SimplexIndex of_vertices(const RadiusGraph& g, std::int32_t m, const std::int32_t* rest, std::int32_t count) const {
        const std::int32_t* row = g.neighbours.data() + g.offsets[static_cast<std::size_t>(m)];
        const std::int32_t* end = g.neighbours.data() + g.offsets[static_cast<std::size_t>(m) + 1];
        SimplexIndex index = static_cast<SimplexIndex>(m) * per_vertex_[static_cast<std::size_t>(count) + 1];
        const std::int32_t* at = row;
        for (std::int32_t i = 0; i < count; ++i) {
            at = std::lower_bound(at, end, rest[i]);
            index += positions_.at(static_cast<std::int32_t>(at - row), i + 1);
        }
        return index;
    }

    // The j ascending vertices of the simplex with this index; `slots`, when
    // given, receives the graph slots of the others in the first one's row.
    void decode(const RadiusGraph& g, SimplexIndex index, std::int32_t j, std::int32_t* out,
                std::size_t* slots = nullptr) const {
        const SimplexIndex base = per_vertex_[static_cast<std::size_t>(j)];
        const auto m = static_cast<std::int32_t>(index / base);
        decode_simplex_vertices(positions_, index - static_cast<SimplexIndex>(m) * base, j - 1, row_, out + 1);
        const std::size_t first = g.offsets[static_cast<std::size_t>(m)];
        for (std::int32_t i = 1; i < j; ++i) {
            const std::size_t s = first + static_cast<std::size_t>(out[i]);
            if (slots != nullptr) slots[i - 1] = s;
            out[i] = g.neighbours[s];
        }
        out[0] = m;
    }

private:
    BinomialTable positions_;             // C(p, i) for row positions p
    std::int32_t row_ = 0;                // the longest row
    std::vector<SimplexIndex> per_vertex_;  // by vertex count j: C(row_, j - 1)
    std::uint64_t indices_ = 0;
};

// The numbering by graph rows as the reducer's types read it (the interface
// is in combinatorial_numbering.hpp): simplices of three and more vertices by
// `rows`, edges by their combinatorial index.
struct NumberingByRows {
    const RowNumbering* rows = nullptr;

    SimplexIndex index(const RipsComplex& c, const std::int32_t* v, std::int32_t count) const {
        if (count >= 3) return rows->of_vertices(c.graph, v[0], v + 1, count - 1);
        return simplex_index(c.binomials, v, count);
    }
    void decode(const RipsComplex& c, SimplexIndex index, std::int32_t k, std::int32_t* out) const {
        if (k >= 3) {
            rows->decode(c.graph, index, k, out);
            return;
        }
        decode_simplex_vertices(c.binomials, index, k, c.n(), out);
    }
    void triangle_edges(const RipsComplex& c, SimplexIndex index, std::int32_t* x, std::uint32_t* ranks) const {
        // The row index holds where x[1] and x[2] lie in x[0]'s row.
        std::size_t slots[2];
        rows->decode(c.graph, index, 3, x, slots);
        ranks[0] = c.slot_edge[slots[0]];
        ranks[1] = c.slot_edge[slots[1]];
    }

    // The cofaces v + {t} of a simplex with ascending vertices v. One with t
    // above v_0 has v_0 as its smallest vertex, and index v_0 * C(D, k) +
    // below_[j] + C(p_t, j + 1) + above_[j] over the positions in v_0's row, j
    // the number of v_1 .. v_{k-1} under t. The cofaces of a vertex are edges,
    // which keep their combinatorial index.
    class Cofaces {
    public:
        explicit Cofaces(NumberingByRows numbering) : rows_(numbering.rows) {}

        [[gnu::always_inline]] void start(const RipsComplex& c, const std::int32_t* v, std::size_t k) {
            vertices_ = v;
            k_ = k;
            by_rows_ = k >= 2;
            if (!by_rows_) {
                edges_.start(c, v, k);
                return;
            }
            if (below_.size() != k + 1) {
                below_.resize(k + 1);
                above_.resize(k + 1);
                positions_.resize(k);
            }
            const auto v0 = static_cast<std::size_t>(v[0]);
            const std::int32_t* row = c.graph.neighbours.data() + c.graph.offsets[v0];
            const std::int32_t* end = c.graph.neighbours.data() + c.graph.offsets[v0 + 1];
            below_[0] = static_cast<SimplexIndex>(v[0]) * rows_->per_vertex(static_cast<std::int32_t>(k) + 1);
            const std::int32_t* at = row;
            for (std::size_t i = 1; i < k; ++i) {
                at = std::lower_bound(at, end, v[i]);
                positions_[i] = static_cast<std::size_t>(at - row);
            }
            for (std::size_t i = 1; i < k; ++i) {
                below_[i] = below_[i - 1] + rows_->term(positions_[i], static_cast<std::int32_t>(i));
            }
            above_[k - 1] = 0;
            for (std::size_t i = k - 1; i-- > 0;) {
                above_[i] = above_[i + 1] + rows_->term(positions_[i + 1], static_cast<std::int32_t>(i) + 2);
            }
        }

        // The index of v + {t}, with `position` vertices of v under t; `slot`
        // is the graph slot of t in v_0's row when t lies above v_0.
        [[gnu::always_inline]] SimplexIndex of(const RipsComplex& c, std::int32_t t, std::size_t position,
                                               std::size_t slot) const {
            if (!by_rows_) return edges_.of(c, t, position, slot);
            if (position > 0) {
                const std::size_t j = position - 1;
                const std::size_t p = slot - c.graph.offsets[static_cast<std::size_t>(vertices_[0])];
                return below_[j] + rows_->term(p, static_cast<std::int32_t>(j) + 1) + above_[j];
            }
            // t below every vertex: the simplex's vertices all lie in t's row.
            return rows_->of_vertices(c.graph, t, vertices_, static_cast<std::int32_t>(k_));
        }

    private:
        const RowNumbering* rows_;
        CombinatorialNumbering::Cofaces edges_;
        const std::int32_t* vertices_ = nullptr;
        std::size_t k_ = 0;
        bool by_rows_ = false;
        std::vector<SimplexIndex> below_;
        std::vector<SimplexIndex> above_;
        std::vector<std::size_t> positions_;  // of v_1 .. v_{k-1} in v_0's row
    };

    // The facets of a coface w_0 < ... < w_{k-1}: every facet but the first
    // has w_0 as its smallest vertex, the first w_1; the positions of the
    // others in those two rows give all k indices at the start.
    class Facets {
    public:
        explicit Facets(NumberingByRows numbering) : rows_(numbering.rows) {}

        void resize(std::size_t k) {
            index_.resize(k);
            in_first_.resize(k);
            in_second_.resize(k);
        }
        void start(const RipsComplex& c, const std::vector<std::int32_t>& w) {
            const std::size_t k = w.size();
            const auto j = static_cast<std::int32_t>(k) - 1;  // vertices of a facet
            if (j < 3) {
                for (std::size_t o = 0; o < k; ++o) {
                    std::int32_t f[2];
                    std::size_t at = 0;
                    for (std::size_t i = 0; i < k; ++i) {
                        if (i != o) f[at++] = w[i];
                    }
                    index_[o] = simplex_index(c.binomials, f, j);
                }
                return;
            }
            const auto& g = c.graph;
            // Positions in w_0's row of w_1 .. w_{k-1}, and in w_1's row of w_2 .. w_{k-1}.
            const auto position_in = [&](std::size_t a, std::size_t* out) {
                const auto va = static_cast<std::size_t>(w[a]);
                const std::int32_t* row = g.neighbours.data() + g.offsets[va];
                const std::int32_t* end = g.neighbours.data() + g.offsets[va + 1];
                const std::int32_t* at = row;
                for (std::size_t i = a + 1; i < k; ++i) {
                    at = std::lower_bound(at, end, w[i]);
                    out[i] = static_cast<std::size_t>(at - row);
                }
            };
            position_in(0, in_first_.data());
            position_in(1, in_second_.data());
            SimplexIndex from_second = static_cast<SimplexIndex>(w[1]) * rows_->per_vertex(j);
            for (std::size_t i = 2; i < k; ++i) {
                from_second += rows_->term(in_second_[i], static_cast<std::int32_t>(i) - 1);
            }
            index_[0] = from_second;
            const SimplexIndex base = static_cast<SimplexIndex>(w[0]) * rows_->per_vertex(j);
            for (std::size_t o = 1; o < k; ++o) {
                SimplexIndex index = base;
                for (std::size_t i = 1; i < k; ++i) {
                    if (i == o) continue;
                    index += rows_->term(in_first_[i], static_cast<std::int32_t>(i < o ? i : i - 1));
                }
                index_[o] = index;
            }
        }
        // The index of the facet without w[o].
        SimplexIndex next(const RipsComplex&, const std::vector<std::int32_t>&, std::size_t o) const {
            return index_[o];
        }

    private:
        const RowNumbering* rows_;
        std::vector<SimplexIndex> index_;
        std::vector<std::size_t> in_first_;
        std::vector<std::size_t> in_second_;
    };
};

}  // namespace vorta::persistence
