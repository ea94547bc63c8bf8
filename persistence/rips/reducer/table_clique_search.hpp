#pragma once

// Depth-first search of the simplices of one dimension in a complex kept in
// a table (RipsComplex::Storage::TABLE): the cliques of d + 1 vertices, each
// with the maxima of its first d vertices' rows, from which its cofaces and
// its diameter are read.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/table_rows.hpp"

namespace vorta::persistence {

// Lists the cliques of d + 1 vertices whose two smallest vertices are given,
// in lexicographic order. Level L holds, for every vertex t, the longest edge
// from t to clique vertices 0 .. L (+infinity where one is missing, on those
// vertices too): the candidates of the next level are the t above vertex L
// where it is finite.
class TableCliqueSearch {
public:
    TableCliqueSearch(const RipsComplex& complex, std::int32_t d)
        : c_(complex),
          d_(static_cast<std::size_t>(d)),
          maxima_(static_cast<std::size_t>(d > 1 ? d - 1 : 0) * complex.stride),
          diameter_(static_cast<std::size_t>(d) + 1),
          index_(static_cast<std::size_t>(d) + 1),
          clique_(static_cast<std::size_t>(d) + 1) {}

    // Calls emit(diameter) for each clique whose smallest vertices are u < v,
    // an edge of the complex, with vertices() holding its vertices and
    // index() its combinatorial index.
    template <typename Emit>
    void from_edge(std::int32_t u, std::int32_t v, Emit& emit) {
        clique_[0] = u;
        clique_[1] = v;
        diameter_[0] = 0.0;
        index_[0] = static_cast<SimplexIndex>(u);
        diameter_[1] = row(u)[v];
        index_[1] = index_[0] + c_.binomials.at(v, 2);
        if (d_ == 1) {
            emit(diameter_[1]);
            return;
        }
        const double* rows[2] = {row(u), row(v)};
        table_row_maxima(rows, 2, 0.0, c_.stride, level(1));
        extend(2, emit);
    }

    const std::vector<std::int32_t>& vertices() const { return clique_; }
    SimplexIndex index() const { return index_[d_]; }
    // The longest edge from each t to the clique's first d vertices.
    const double* prefix_maxima() const { return maxima_.data() + (d_ - 2) * c_.stride; }
    // The table slot of the edge between clique vertices a and b.
    std::size_t slot(std::size_t a, std::size_t b) const {
        return static_cast<std::size_t>(clique_[a]) * c_.stride + static_cast<std::size_t>(clique_[b]);
    }

private:
    const double* row(std::int32_t v) const { return c_.table.data() + static_cast<std::size_t>(v) * c_.stride; }
    // The maxima over clique vertices 0 .. at (at >= 1).
    double* level(std::size_t at) { return maxima_.data() + (at - 1) * c_.stride; }

    // Picks clique vertex `at` among the candidates of level at - 1.
    template <typename Emit>
    void extend(std::size_t at, Emit& emit) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const double* below = level(at - 1);
        const auto n = static_cast<std::int32_t>(c_.n());
        for (std::int32_t x = clique_[at - 1] + 1; x < n; ++x) {
            const double longest = below[x];
            if (longest == kInf) continue;
            clique_[at] = x;
            diameter_[at] = std::max(diameter_[at - 1], longest);
            index_[at] = index_[at - 1] + c_.binomials.at(x, static_cast<std::int32_t>(at) + 1);
            if (at == d_) {
                emit(diameter_[at]);
                continue;
            }
            const double* rows[2] = {below, row(x)};
            table_row_maxima(rows, 2, 0.0, c_.stride, level(at));
            extend(at + 1, emit);
        }
    }

    const RipsComplex& c_;
    std::size_t d_;
    std::vector<double> maxima_;  // levels 1 .. d - 1, a table row each
    std::vector<double> diameter_;
    std::vector<SimplexIndex> index_;
    std::vector<std::int32_t> clique_;
};

}  // namespace vorta::persistence
