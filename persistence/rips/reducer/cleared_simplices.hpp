#pragma once

// Clearing: a simplex that is the pivot of a column one dimension down pairs
// with that column, so it is no column of its own dimension. The pivots of a
// dimension are those its reduction claimed and those of its apparent columns,
// which the assembly of the columns found without reducing them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "persistence/rips/reducer/binomial_table.hpp"
#include "persistence/rips/reducer/pivot_table.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// The pivots of a dimension's apparent columns. An apparent pair of
// dimension 1 is an edge and a triangle whose youngest edge that is not
// spanning is that edge: kept by edge rank as the vertex the pivot adds, so
// that a triangle finds its pivot status, and the reduction its apparent
// owner, through that one edge. Above, the pivots themselves, kept only where
// the next dimension is cleared by them.
struct ApparentPivots {
    std::vector<std::int32_t> added_vertex;  // dimension 1, by edge rank; -1: no apparent column
    std::vector<SimplexIndex> pivots;        // dimension 2 and above

    bool empty() const {
        return pivots.empty() &&
               std::none_of(added_vertex.begin(), added_vertex.end(), [](std::int32_t w) { return w >= 0; });
    }

    // The pivot of edge r's apparent column holds the vertices x (a triangle).
    bool edge_pivot_is(std::int64_t r, const std::int32_t* x) const {
        if (r == RipsComplex::kNoRank || added_vertex.empty()) return false;
        const std::int32_t w = added_vertex[static_cast<std::size_t>(r)];
        return w >= 0 && (w == x[0] || w == x[1] || w == x[2]);
    }
};

// The simplices of one dimension that clearing leaves out.
class ClearedSimplices {
public:
    // Dimension 1: the spanning edges, the pivots of dimension 0.
    static ClearedSimplices spanning_edges(const RipsComplex& c) {
        ClearedSimplices out(1);
        out.spanning_ = c.spanning;
        return out;
    }

    // Dimension d + 1 from the pivots of dimension d: `claimed` those of its
    // reduction, `apparent` those of its apparent columns. Dimension 1's table
    // is kept as it is; above, both go into one table.
    static ClearedSimplices pivots_of(std::int32_t d, PivotTable claimed, ApparentPivots apparent) {
        ClearedSimplices out(d + 1);
        if (d == 1) {
            out.pivots_ = std::move(claimed);
            out.apparent_ = std::move(apparent);
            return out;
        }
        std::size_t count = apparent.pivots.size();
        claimed.for_each([&](std::uint64_t, std::uint32_t) { ++count; });
        out.pivots_ = PivotTable(count);
        claimed.for_each([&](std::uint64_t p, std::uint32_t column) { out.pivots_.insert(p, column); });
        for (const SimplexIndex p : apparent.pivots) out.pivots_.insert(p, PivotTable::kApparentColumn);
        return out;
    }

    // Dimension `dimension` from all the pivots of the one below in one table.
    static ClearedSimplices pivots_in_one_table(std::int32_t dimension, PivotTable pivots) {
        ClearedSimplices out(dimension);
        out.pivots_ = std::move(pivots);
        return out;
    }

    std::int32_t dimension() const { return dimension_; }

    // Dimension 1: is edge r cleared?
    bool contains_edge(std::uint32_t r) const { return spanning_[r] != 0; }

    // Dimension 2 and above: is the simplex with this index and these ascending
    // vertices cleared? youngest() gives the youngest of its edges that are not
    // spanning (RipsComplex::kNoRank for none); only dimension 2 calls it.
    template <typename Youngest>
    bool contains(SimplexIndex index, const std::int32_t* vertices, Youngest&& youngest) const {
        if (!triangles_.empty()) {
            const std::uint64_t i = triangle_bit(vertices);
            return ((triangles_[i / 64] >> (i % 64)) & 1) != 0;
        }
        if (dimension_ == 2 && apparent_.edge_pivot_is(youngest(), vertices)) return true;
        return pivots_.contains(index);
    }

    // Dimension 2 on a complex kept in its table: the cleared triangles also
    // as a bit each, where those bits take at most kTriangleBitsBytes, which
    // a dense complex reads for every triangle. The bits go in the order of
    // the vertices, u < v < w, as the assembly meets the triangles, so that
    // its reads run along the bits.
    void index_triangles(const RipsComplex& c) {
        constexpr double kTriangleBitsBytes = 0x1p25;
        const double n = c.n();
        if (dimension_ != 2 || !c.in_table() || n * (n - 1) * (n - 2) / 6 / 8 > kTriangleBitsBytes) return;
        const auto m = static_cast<std::uint64_t>(c.n());
        // Triangles whose least vertex is below u, and pairs v < w above u.
        first_of_vertex_.assign(m + 1, 0);
        for (std::uint64_t u = 0; u < m; ++u) {
            const std::uint64_t above = m - 1 - u;
            first_of_vertex_[u + 1] = first_of_vertex_[u] + above * (above - 1) / 2;
        }
        n_ = m;
        triangles_.assign(static_cast<std::size_t>(first_of_vertex_[m] / 64 + 1), 0);
        const auto set = [&](const std::int32_t* x) {
            const std::uint64_t i = triangle_bit(x);
            triangles_[i / 64] |= std::uint64_t{1} << (i % 64);
        };
        std::int32_t x[3];
        pivots_.for_each([&](std::uint64_t p, std::uint32_t) {
            decode_simplex_vertices(c.binomials, static_cast<SimplexIndex>(p), 3, c.n(), x);
            set(x);
        });
        if (apparent_.added_vertex.empty()) return;
        for (std::size_t r = 0; r < c.edges.size(); ++r) {
            const std::int32_t w = apparent_.added_vertex[r];
            if (w < 0) continue;
            x[0] = c.edges[r].u;
            x[1] = c.edges[r].v;
            x[2] = w;
            set(x);
        }
    }

private:
    explicit ClearedSimplices(std::int32_t dimension) : dimension_(dimension) {}

    // The bit of the triangle of these vertices, in any order.
    std::uint64_t triangle_bit(const std::int32_t* x) const {
        auto a = static_cast<std::uint64_t>(x[0]);
        auto b = static_cast<std::uint64_t>(x[1]);
        auto w = static_cast<std::uint64_t>(x[2]);
        if (a > b) std::swap(a, b);
        if (b > w) std::swap(b, w);
        if (a > b) std::swap(a, b);
        // Pairs (v, w) above a whose v lies below b, then w's place after b.
        const std::uint64_t before = (b - a - 1) * (n_ - 1 - a) - (b - a - 1) * (b - a) / 2;
        return first_of_vertex_[a] + before + (w - b - 1);
    }

    std::int32_t dimension_;
    std::span<const char> spanning_;  // dimension 1: RipsComplex::spanning
    ApparentPivots apparent_;         // dimension 2: those of dimension 1
    PivotTable pivots_;               // dimension 2: dimension 1's claimed pivots; above, all pivots
    std::vector<std::uint64_t> triangles_;  // dimension 2, if indexed: all pivots of dimension 1, a bit each
    std::vector<std::uint64_t> first_of_vertex_;  // bits of the triangles whose least vertex is below u
    std::uint64_t n_ = 0;
};

}  // namespace vorta::persistence
