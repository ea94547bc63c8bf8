#pragma once

// The facet walk: a coface's facets, by the vertex each leaves out, with their
// indices and longest edges. The apparent-pair test walks them to find the
// youngest; its counterpart, the walk over a simplex's cofaces, is
// coboundary_walk.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/reducer_building_blocks.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/row_numbering.hpp"

namespace vorta::persistence {

// Holds a coface (k ascending vertices) and the edges among them: length,
// whether spanning, and graph slot of edge {i, j}, i < j, at i * k + j. Then
// walks its facets: start(), and has_next() moves to the facet that leaves out
// the next vertex, first to last.
template <typename Codec>
class FacetWalk {
public:
    explicit FacetWalk(const RipsComplex& complex, Codec codec = {}) : c_(complex), codec_(codec) {}

    // The coface with the k ascending vertices w, its edges looked up in the
    // graph (they must all be edges of the complex).
    void of_graph(const std::int32_t* w, std::size_t k) {
        resize(k);
        std::copy(w, w + k, vertices_.begin());
        for (std::size_t i = 0; i < k; ++i) {
            for (std::size_t j = i + 1; j < k; ++j) set(i, j, c_.find_slot(w[i], w[j]));
        }
    }

    // The coface of a clique and one more vertex t: the clique's edges from
    // its search (search.slot(a, b)), those to t at slots[b] for clique vertex
    // b. Returns t's position in the coface.
    template <typename Search>
    std::size_t of_clique_and_vertex(const std::vector<std::int32_t>& clique, const Search& search, std::int32_t t,
                                     const std::vector<std::size_t>& slots) {
        const std::size_t size = clique.size();
        resize(size + 1);
        std::size_t p = 0;
        while (p < size && clique[p] < t) ++p;
        auto at = [p](std::size_t i) { return i < p ? i : i + 1; };
        for (std::size_t b = 0; b < size; ++b) {
            vertices_[at(b)] = clique[b];
            for (std::size_t a = 0; a < b; ++a) set(at(a), at(b), search.slot(a, b));
            set(at(b), p, slots[b]);
        }
        vertices_[p] = t;
        return p;
    }

    const std::int32_t* vertices() const { return vertices_.data(); }

    // Before the first facet.
    void start() {
        if constexpr (numbers_by_rows<Codec>) {
            start_rows();
            return;
        }
        // The facet without w[o] has index sum C(w[i], i + 1) over i < o and
        // C(w[i], i) over i > o.
        above_ = 0;
        for (std::size_t i = 1; i < k_; ++i) above_ += c_.binomials.at(vertices_[i], static_cast<std::int32_t>(i));
        below_ = 0;
        next_ = 0;
    }

    // Moves to the next facet; false when there is none left.
    bool has_next() {
        if (next_ == k_) return false;
        const std::size_t o = next_++;
        left_out_ = o;
        if constexpr (numbers_by_rows<Codec>) {
            index_ = row_index_[o];
        } else {
            index_ = below_ + above_;
        }
        if (!numbers_by_rows<Codec> && o + 1 < k_) {
            above_ -= c_.binomials.at(vertices_[o + 1], static_cast<std::int32_t>(o) + 1);
            below_ += c_.binomials.at(vertices_[o], static_cast<std::int32_t>(o) + 1);
        }
        diameter_ = 0.0;
        on_spanning_edge_ = false;
        const std::size_t per_facet = (k_ - 1) * (k_ - 2) / 2;
        const std::size_t* edge = facet_edges_.data() + o * per_facet;
        for (std::size_t e = 0; e < per_facet; ++e) {
            diameter_ = std::max(diameter_, length_[edge[e]]);
            on_spanning_edge_ = on_spanning_edge_ || spanning_[edge[e]];
        }
        return true;
    }

    // The facet has_next moved to: the position of the vertex it leaves out,
    // its index, its longest edge, and whether one of its edges is spanning.
    std::size_t left_out() const { return left_out_; }
    SimplexIndex index() const { return index_; }
    double diameter() const { return diameter_; }
    bool on_spanning_edge() const { return on_spanning_edge_; }

    // The facet's vertices (without position o), ascending.
    void facet_vertices(std::size_t o, std::vector<std::int32_t>& out) const {
        out.clear();
        for (std::size_t i = 0; i < k_; ++i) {
            if (i != o) out.push_back(vertices_[i]);
        }
    }

    // The youngest of the facet's edges that are not spanning,
    // RipsComplex::kNoRank when all are.
    std::int64_t youngest_unspanning_edge(std::size_t o) const {
        std::int64_t youngest = RipsComplex::kNoRank;
        for (std::size_t i = 0; i < k_; ++i) {
            if (i == o) continue;
            for (std::size_t j = i + 1; j < k_; ++j) {
                if (j != o) youngest = c_.youngest_unspanning(youngest, c_.slot_edge[slot_[i * k_ + j]]);
            }
        }
        return youngest;
    }

private:
    // Row numbering: every facet but the first has w_0 as its smallest
    // vertex, the first w_1; the positions of the others in those two rows
    // give all k indices.
    void start_rows() {
        const RowNumbering& rows = *codec_.rows;
        next_ = 0;
        const auto j = static_cast<std::int32_t>(k_) - 1;  // vertices of a facet
        if (j < 3) {
            for (std::size_t o = 0; o < k_; ++o) {
                std::int32_t f[2];
                std::size_t at = 0;
                for (std::size_t i = 0; i < k_; ++i) {
                    if (i != o) f[at++] = vertices_[i];
                }
                row_index_[o] = simplex_index(c_.binomials, f, j);
            }
            return;
        }
        const auto& g = c_.graph;
        // Positions in w_0's row of w_1 .. w_{k-1}, and in w_1's row of w_2 .. w_{k-1}.
        const auto position_in = [&](std::size_t a, std::size_t* out) {
            const auto va = static_cast<std::size_t>(vertices_[a]);
            const std::int32_t* row = g.neighbours.data() + g.offsets[va];
            const std::int32_t* end = g.neighbours.data() + g.offsets[va + 1];
            const std::int32_t* at = row;
            for (std::size_t i = a + 1; i < k_; ++i) {
                at = std::lower_bound(at, end, vertices_[i]);
                out[i] = static_cast<std::size_t>(at - row);
            }
        };
        position_in(0, in_first_.data());
        position_in(1, in_second_.data());
        SimplexIndex from_second = static_cast<SimplexIndex>(vertices_[1]) * rows.per_vertex(j);
        for (std::size_t i = 2; i < k_; ++i) from_second += rows.term(in_second_[i], static_cast<std::int32_t>(i) - 1);
        row_index_[0] = from_second;
        const SimplexIndex base = static_cast<SimplexIndex>(vertices_[0]) * rows.per_vertex(j);
        for (std::size_t o = 1; o < k_; ++o) {
            SimplexIndex index = base;
            for (std::size_t i = 1; i < k_; ++i) {
                if (i == o) continue;
                index += rows.term(in_first_[i], static_cast<std::int32_t>(i < o ? i : i - 1));
            }
            row_index_[o] = index;
        }
    }

    void resize(std::size_t k) {
        if (k_ == k) return;
        k_ = k;
        vertices_.resize(k);
        length_.resize(k * k);
        spanning_.resize(k * k);
        slot_.resize(k * k);
        if constexpr (numbers_by_rows<Codec>) {
            row_index_.resize(k);
            in_first_.resize(k);
            in_second_.resize(k);
        }
        facet_edges_.clear();
        for (std::size_t o = 0; o < k; ++o) {
            for (std::size_t i = 0; i < k; ++i) {
                for (std::size_t j = i + 1; j < k; ++j) {
                    if (i != o && j != o) facet_edges_.push_back(i * k + j);
                }
            }
        }
    }

    void set(std::size_t i, std::size_t j, std::size_t s) {
        const std::size_t at = std::min(i, j) * k_ + std::max(i, j);
        length_[at] = c_.graph.lengths[s];
        spanning_[at] = c_.spanning[c_.slot_edge[s]];
        slot_[at] = s;
    }

    const RipsComplex& c_;
    Codec codec_;
    std::size_t k_ = 0;
    std::vector<std::int32_t> vertices_;
    std::vector<double> length_;
    std::vector<char> spanning_;
    std::vector<std::size_t> slot_;
    std::vector<std::size_t> facet_edges_;  // (k - 1 choose 2) per facet, by the vertex it leaves out
    // Row numbering: the facets' indices, and the positions start() reads.
    std::vector<SimplexIndex> row_index_;
    std::vector<std::size_t> in_first_;
    std::vector<std::size_t> in_second_;

    std::size_t next_ = 0;
    std::size_t left_out_ = 0;
    SimplexIndex below_ = 0;
    SimplexIndex above_ = 0;
    SimplexIndex index_ = 0;
    double diameter_ = 0.0;
    bool on_spanning_edge_ = false;
};

}  // namespace vorta::persistence
