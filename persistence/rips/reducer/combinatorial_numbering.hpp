#pragma once

// The combinatorial numbering of simplices: the index of a simplex among all
// subsets of the points of its size (binomial_table.hpp), for every cloud
// whose simplices of up to max_dim + 2 vertices so fit 64 bits; and what every
// numbering offers the reducer (Numbering). The other numbering is by graph
// rows (row_numbering.hpp).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/binomial_table.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// A numbering of simplices, a template parameter of the reducer's types
// beside the key codec (KeyCodec, key_codecs.hpp). The walks make their
// Cofaces and Facets of the numbering they are given and size the Facets once
// per simplex size: a numbering that needs none of it still takes it.
template <typename N>
concept Numbering =
    std::copy_constructible<N> && std::constructible_from<typename N::Cofaces, N> &&
    std::constructible_from<typename N::Facets, N> &&
    requires(const N numbering, const RipsComplex& c, const std::int32_t* v, std::int32_t count, SimplexIndex index,
             std::int32_t* out, std::uint32_t* ranks, typename N::Cofaces cofaces, std::size_t k, std::int32_t t,
             typename N::Facets facets, const std::vector<std::int32_t>& w) {
        // The index of the `count` ascending vertices v.
        { numbering.index(c, v, count) } -> std::same_as<SimplexIndex>;
        // The `count` ascending vertices of `index`.
        numbering.decode(c, index, count, out);
        // Triangle `index`'s vertices, and the ranks of its edges x0x1 and x0x2.
        numbering.triangle_edges(c, index, out, ranks);
        // The indices of the cofaces v + {t} of the k ascending vertices v, as
        // the coboundary walk meets them: of(c, t, position, slot) with
        // `position` vertices of v under t and `slot` the graph slot of t in
        // v_0's row where t lies above v_0.
        cofaces.start(c, v, k);
        { cofaces.of(c, t, k, k) } -> std::same_as<SimplexIndex>;
        // The indices of the facets of a coface w, sized for cofaces of k
        // vertices: next(c, w, o) the one without w[o], for o = 0, 1, ... in
        // turn, as the facet walk meets them.
        facets.resize(k);
        facets.start(c, w);
        { facets.next(c, w, k) } -> std::same_as<SimplexIndex>;
    };

struct CombinatorialNumbering {
    SimplexIndex index(const RipsComplex& c, const std::int32_t* v, std::int32_t count) const {
        return simplex_index(c.binomials, v, count);
    }
    void decode(const RipsComplex& c, SimplexIndex index, std::int32_t k, std::int32_t* out) const {
        decode_simplex_vertices(c.binomials, index, k, c.n(), out);
    }
    void triangle_edges(const RipsComplex& c, SimplexIndex index, std::int32_t* x, std::uint32_t* ranks) const {
        decode_simplex_vertices(c.binomials, index, 3, c.n(), x);
        ranks[0] = c.edge_rank(x[0], x[1]);
        ranks[1] = c.edge_rank(x[0], x[2]);
    }

    // The cofaces v + {t} of a simplex with ascending vertices v: index(v +
    // {t}) = below_[j] + C(t, j + 1) + above_[j], j the number of vertices
    // under t.
    class Cofaces {
    public:
        explicit Cofaces(CombinatorialNumbering = {}) {}

        // For the k ascending vertices v (k is mostly known where the walk
        // starts, and the loops then unroll).
        [[gnu::always_inline]] void start(const RipsComplex& c, const std::int32_t* v, std::size_t k) {
            if (below_.size() != k + 1) {
                below_.resize(k + 1);
                above_.resize(k + 1);
            }
            below_[0] = 0;
            above_[k] = 0;
            for (std::size_t i = 0; i < k; ++i) {
                below_[i + 1] = below_[i] + c.binomials.at(v[i], static_cast<std::int32_t>(i) + 1);
            }
            for (std::size_t i = k; i-- > 0;) {
                above_[i] = above_[i + 1] + c.binomials(v[i], static_cast<std::int32_t>(i) + 2);
            }
        }

        // The index of v + {t}, with `position` vertices of v under t; `slot`
        // is the graph slot of t in v_0's row when t lies above v_0.
        [[gnu::always_inline]] SimplexIndex of(const RipsComplex& c, std::int32_t t, std::size_t position,
                                               std::size_t /*slot*/) const {
            // A coface exists, so the table reaches its size.
            return below_[position] + c.binomials.at(t, static_cast<std::int32_t>(position) + 1) + above_[position];
        }

    private:
        std::vector<SimplexIndex> below_;
        std::vector<SimplexIndex> above_;
    };

    // The facets of a coface w_0 < ... < w_{k-1}: the one without w[o] has
    // index sum C(w[i], i + 1) over i < o and C(w[i], i) over i > o.
    class Facets {
    public:
        explicit Facets(CombinatorialNumbering = {}) {}

        void resize(std::size_t) {}
        void start(const RipsComplex& c, const std::vector<std::int32_t>& w) {
            above_ = 0;
            for (std::size_t i = 1; i < w.size(); ++i) above_ += c.binomials.at(w[i], static_cast<std::int32_t>(i));
            below_ = 0;
        }
        // The index of the facet without w[o], for o = 0, 1, ... in turn.
        SimplexIndex next(const RipsComplex& c, const std::vector<std::int32_t>& w, std::size_t o) {
            const SimplexIndex index = below_ + above_;
            if (o + 1 < w.size()) {
                above_ -= c.binomials.at(w[o + 1], static_cast<std::int32_t>(o) + 1);
                below_ += c.binomials.at(w[o], static_cast<std::int32_t>(o) + 1);
            }
            return index;
        }

    private:
        SimplexIndex below_ = 0;
        SimplexIndex above_ = 0;
    };
};

static_assert(Numbering<CombinatorialNumbering>);

}  // namespace vorta::persistence
