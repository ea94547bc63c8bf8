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
        if (!first_of_vertex_.empty()) return has_triangle(vertices);
        if (dimension_ == 2 && apparent_.edge_pivot_is(youngest(), vertices)) return true;
        return pivots_.contains(index);
    }

    // Dimension 2 on a complex kept in its table: the cleared triangles also
    // as a list sorted in the order of their vertices, u < v < w, the order
    // in which the assembly meets the triangles of a complex it reads whole.
    void index_triangles(const RipsComplex& c) {
        if (dimension_ != 2 || !c.in_table()) return;
        const auto m = static_cast<std::uint64_t>(c.n());
        n_ = m;
        first_of_vertex_.assign(m + 1, 0);
        for (std::uint64_t u = 0; u < m; ++u) {
            const std::uint64_t above = m - 1 - u;
            first_of_vertex_[u + 1] = first_of_vertex_[u] + above * (above - 1) / 2;
        }
        std::size_t count = 0;
        pivots_.for_each([&](std::uint64_t, std::uint32_t) { ++count; });
        for (const std::int32_t w : apparent_.added_vertex) count += w >= 0 ? 1 : 0;
        triangles_.reserve(count);
        std::int32_t x[3];
        pivots_.for_each([&](std::uint64_t p, std::uint32_t) {
            decode_simplex_vertices(c.binomials, static_cast<SimplexIndex>(p), 3, c.n(), x);
            triangles_.push_back(triangle_place(x));
        });
        for (std::size_t r = 0; r < apparent_.added_vertex.size(); ++r) {
            const std::int32_t w = apparent_.added_vertex[r];
            if (w < 0) continue;
            x[0] = c.edges[r].u;
            x[1] = c.edges[r].v;
            x[2] = w;
            triangles_.push_back(triangle_place(x));
        }
        std::sort(triangles_.begin(), triangles_.end());
        // The list now answers for both.
        pivots_ = PivotTable();
        apparent_ = ApparentPivots();
        by_vertex_.assign(m + 1, 0);
        std::size_t at = 0;
        for (std::uint64_t u = 0; u <= m; ++u) {
            while (at < triangles_.size() && triangles_[at] < first_of_vertex_[u]) ++at;
            by_vertex_[u] = at;
        }
    }

    // The cleared triangles u < v < w of an indexed dimension 2, asked for
    // in ascending w.
    class TrianglesOfEdge {
    public:
        bool contains(std::int32_t w) {
            const std::uint64_t place = base_ + static_cast<std::uint64_t>(w);
            while (at_ != end_ && *at_ < place) ++at_;
            return at_ != end_ && *at_ == place;
        }

    private:
        friend class ClearedSimplices;
        const std::uint64_t* at_ = nullptr;
        const std::uint64_t* end_ = nullptr;
        std::uint64_t base_ = 0;  // the place of (u, v, w) less w
    };

    bool triangles_indexed() const { return !first_of_vertex_.empty(); }

    TrianglesOfEdge triangles_of_edge(std::int32_t u, std::int32_t v) const {
        TrianglesOfEdge out;
        const auto a = static_cast<std::uint64_t>(u);
        const auto b = static_cast<std::uint64_t>(v);
        out.base_ = first_of_vertex_[a] + pairs_before(a, b) - b - 1;
        const std::uint64_t* first = triangles_.data() + by_vertex_[a];
        out.end_ = triangles_.data() + by_vertex_[a + 1];
        out.at_ = std::lower_bound(first, out.end_, out.base_ + b + 1);
        return out;
    }

private:
    explicit ClearedSimplices(std::int32_t dimension) : dimension_(dimension) {}

    // Pairs v < w above a whose v lies below b.
    std::uint64_t pairs_before(std::uint64_t a, std::uint64_t b) const {
        return (b - a - 1) * (n_ - 1 - a) - (b - a - 1) * (b - a) / 2;
    }

    // The place of the triangle of these vertices, in any order, among all
    // triangles in the order of their vertices.
    std::uint64_t triangle_place(const std::int32_t* x) const {
        auto a = static_cast<std::uint64_t>(x[0]);
        auto b = static_cast<std::uint64_t>(x[1]);
        auto w = static_cast<std::uint64_t>(x[2]);
        if (a > b) std::swap(a, b);
        if (b > w) std::swap(b, w);
        if (a > b) std::swap(a, b);
        return first_of_vertex_[a] + pairs_before(a, b) + (w - b - 1);
    }

    bool has_triangle(const std::int32_t* x) const {
        const std::uint64_t place = triangle_place(x);
        const auto a = static_cast<std::uint64_t>(std::min({x[0], x[1], x[2]}));
        const auto first = triangles_.begin() + static_cast<std::ptrdiff_t>(by_vertex_[a]);
        const auto last = triangles_.begin() + static_cast<std::ptrdiff_t>(by_vertex_[a + 1]);
        return std::binary_search(first, last, place);
    }

    std::int32_t dimension_;
    std::span<const char> spanning_;  // dimension 1: RipsComplex::spanning
    ApparentPivots apparent_;         // dimension 2: those of dimension 1
    PivotTable pivots_;               // dimension 2: dimension 1's claimed pivots; above, all pivots
    // Dimension 2, if indexed: all pivots of dimension 1 by their places,
    // sorted, in place of the two above.
    std::vector<std::uint64_t> triangles_;
    std::vector<std::uint64_t> first_of_vertex_;  // places of the triangles whose least vertex is below u
    std::vector<std::size_t> by_vertex_;          // triangles_ from the least vertex u on
    std::uint64_t n_ = 0;
};

}  // namespace vorta::persistence
