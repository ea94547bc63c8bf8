#pragma once

// The facet walk: a coface's facets, by the vertex each leaves out, with their
// indices and longest edges. The apparent-pair test walks them to find the
// youngest; its counterpart, the walk over a simplex's cofaces, is
// coboundary_walk.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// Holds a coface (k ascending vertices) and the edges among them: length,
// whether spanning, and graph slot of edge {i, j}, i < j, at i * k + j. Then
// walks its facets, numbered as `Numbering` numbers them: start(), then while
// has_next(), next() moves to the facet that leaves out the next vertex, first
// to last.
template <typename Numbering>
class FacetWalk {
public:
    FacetWalk(const RipsComplex& complex, Numbering numbering) : c_(complex), indices_(numbering) {}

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
    [[gnu::always_inline]] std::size_t of_clique_and_vertex(const std::vector<std::int32_t>& clique,
                                                            const Search& search, std::int32_t t,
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
        indices_.start(c_, vertices_);
        next_ = 0;
    }

    // Whether a facet is left.
    bool has_next() const { return next_ < k_; }

    // Moves to the next facet, which has_next() said is left.
    void next() {
        const std::size_t o = next_++;
        left_out_ = o;
        index_ = indices_.next(c_, vertices_, o);
        diameter_ = 0.0;
        on_spanning_edge_ = false;
        const std::size_t per_facet = (k_ - 1) * (k_ - 2) / 2;
        const std::size_t* edge = facet_edges_.data() + o * per_facet;
        for (std::size_t e = 0; e < per_facet; ++e) {
            diameter_ = std::max(diameter_, length_[edge[e]]);
            on_spanning_edge_ = on_spanning_edge_ || spanning_[edge[e]];
        }
    }

    // The facet next() moved to: the position of the vertex it leaves out,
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
    void resize(std::size_t k) {
        if (k_ == k) return;
        k_ = k;
        vertices_.resize(k);
        length_.resize(k * k);
        spanning_.resize(k * k);
        slot_.resize(k * k);
        indices_.resize(k);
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
        length_[at] = c_.slot_length(s);
        spanning_[at] = c_.slot_is_spanning(s);
        slot_[at] = s;
    }

    const RipsComplex& c_;
    typename Numbering::Facets indices_;
    std::size_t k_ = 0;
    std::vector<std::int32_t> vertices_;
    std::vector<double> length_;
    std::vector<char> spanning_;
    std::vector<std::size_t> slot_;
    std::vector<std::size_t> facet_edges_;  // (k - 1 choose 2) per facet, by the vertex it leaves out

    std::size_t next_ = 0;
    std::size_t left_out_ = 0;
    SimplexIndex index_ = 0;
    double diameter_ = 0.0;
    bool on_spanning_edge_ = false;
};

}  // namespace vorta::persistence
