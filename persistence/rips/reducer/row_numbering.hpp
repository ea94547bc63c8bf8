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

#include "persistence/rips/radius_graph.hpp"
#include "persistence/rips/reducer/reducer_building_blocks.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"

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
    RowNumbering(const NeighbourhoodGraph& graph, std::int32_t top) {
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
        per_vertex_.assign(static_cast<std::size_t>(std::max(top, 3)) + 1, 0);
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
    SimplexIndex of_vertices(const NeighbourhoodGraph& g, std::int32_t m, const std::int32_t* rest,
                             std::int32_t count) const {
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
    void decode(const NeighbourhoodGraph& g, SimplexIndex index, std::int32_t j, std::int32_t* out,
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

// A key codec whose simplices of three and more vertices are numbered by rows.
template <typename Keys>
struct RowIndexedCodec : Keys {
    const RowNumbering* rows = nullptr;
};

template <typename Codec>
inline constexpr bool numbers_by_rows = requires(const Codec& codec) { codec.rows; };

// The index of the simplex with the `count` ascending vertices v, as the
// codec numbers it.
template <typename Codec>
SimplexIndex simplex_index(const RipsComplex& c, const Codec& codec, const std::int32_t* v, std::int32_t count) {
    if constexpr (numbers_by_rows<Codec>) {
        if (count >= 3) return codec.rows->of_vertices(c.graph, v[0], v + 1, count - 1);
    }
    return simplex_index(c.binomials, v, count);
}

// The k ascending vertices of the simplex with this index, as the codec
// numbers it.
template <typename Codec>
void decode_simplex_vertices(const RipsComplex& c, const Codec& codec, SimplexIndex index, std::int32_t k,
                             std::int32_t* out) {
    if constexpr (numbers_by_rows<Codec>) {
        if (k >= 3) {
            codec.rows->decode(c.graph, index, k, out);
            return;
        }
    }
    decode_simplex_vertices(c.binomials, index, k, c.n(), out);
}

}  // namespace vorta::persistence
