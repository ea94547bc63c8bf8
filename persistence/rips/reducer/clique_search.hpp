#pragma once

// Depth-first search of the simplices of one dimension in a clique complex of
// a radius graph: the cliques of the graph's edges that the complex
// holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"

namespace vorta::persistence {

// Lists the cliques of d + 1 vertices whose smallest vertex is a given one, in
// lexicographic order. Level L holds the candidates that are neighbours of
// clique vertices 0 .. L, each with the graph slots of its edges to them, so
// that a found clique knows all its edges without a lookup.
//
// `Edges` says where each vertex's row of slots lies, which slots hold an edge
// of the complex and what a clique keeps of its edges:
//   std::size_t row_begin(v), row_end(v)     the slots of v's row, ascending by neighbour
//   std::int32_t slot_vertex(std::size_t)    the neighbour of a slot
//   bool in_table() const                    whether a slot is found for any pair of
//   std::size_t table_slot(x, y) const       vertices (a dense table), and where
//   Summary                                  what a clique knows of its edges
//   static Summary none()                    the summary of no edge
//   bool grow(std::size_t slot, const Summary& with, Summary& out) const
//       false when the slot's edge is not in the complex; else out = with
//       and that edge
//   static Summary join(const Summary&, const Summary&)
template <typename Edges>
class BasicCliqueSearch {
public:
    using Summary = typename Edges::Summary;

    BasicCliqueSearch(const Edges& edges, std::int32_t d)
        : e_(edges),
          d_(d),
          levels_(static_cast<std::size_t>(d) + 1),
          slots_(static_cast<std::size_t>(d) + 1),
          chosen_(static_cast<std::size_t>(d) + 1),
          clique_(static_cast<std::size_t>(d) + 1) {}

    // Calls emit(summary) for each clique with smallest vertex u, with
    // vertices() holding its vertices and summary joining all its edges.
    template <typename Emit>
    void from_vertex(std::int32_t u, Emit& emit) {
        clique_[0] = u;
        auto& top = levels_[0];
        top.clear();
        // No level holds more candidates than u has neighbours.
        const std::size_t degree = e_.row_end(u) - e_.row_begin(u);
        for (std::size_t level = 0; level < static_cast<std::size_t>(d_); ++level) {
            if (slots_[level].size() < degree * (level + 1)) slots_[level].resize(degree * (level + 1));
        }
        std::size_t* top_slots = slots_[0].data();
        Summary edge;
        for (std::size_t s = e_.row_begin(u); s < e_.row_end(u); ++s) {
            const std::int32_t v = e_.slot_vertex(s);
            if (v < u || !e_.grow(s, Edges::none(), edge)) continue;
            top_slots[top.size()] = s;
            top.push_back({v, edge});
        }
        extend(1, Edges::none(), emit);
    }

    // The current clique's vertices, ascending.
    const std::vector<std::int32_t>& vertices() const { return clique_; }
    // Graph slot of the edge between clique vertices a < b.
    std::size_t slot(std::size_t a, std::size_t b) const { return slots_[b - 1][chosen_[b] * b + a]; }

private:
    struct Candidate {
        std::int32_t vertex;
        Summary edges;  // of the vertex's edges to the clique
    };

    // Grows the clique, whose vertices 1 .. size - 1 came from the candidate
    // levels, until it has d + 1 vertices.
    template <typename Emit>
    void extend(std::int32_t size, const Summary& clique_edges, Emit& emit) {
        const auto level = static_cast<std::size_t>(size);
        const auto& here = levels_[level - 1];
        const std::size_t* here_slots = slots_[level - 1].data();
        const bool last = size == d_;
        for (std::size_t i = 0; i < here.size(); ++i) {
            const Candidate& x = here[i];
            clique_[level] = x.vertex;
            chosen_[level] = i;
            const Summary grown = Edges::join(clique_edges, x.edges);
            if (last) {
                emit(grown);
                continue;
            }
            // Candidates after x that are neighbours of x in the complex.
            auto& next = levels_[level];
            std::size_t* next_slots = slots_[level].data();
            next.clear();
            Summary edge;
            const auto take = [&](std::size_t j, std::size_t s) {
                if (!e_.grow(s, here[j].edges, edge)) return;
                std::size_t* to = next_slots + next.size() * (level + 1);
                std::copy_n(here_slots + j * level, level, to);
                to[level] = s;
                next.push_back({here[j].vertex, edge});
            };
            if (e_.in_table()) {
                for (std::size_t j = i + 1; j < here.size(); ++j) take(j, e_.table_slot(x.vertex, here[j].vertex));
            } else {
                const std::size_t row_end = e_.row_end(x.vertex);
                std::size_t s = e_.row_begin(x.vertex);
                for (std::size_t j = i + 1; j < here.size() && s < row_end;) {
                    const std::int32_t y = here[j].vertex;
                    const std::int32_t z = e_.slot_vertex(s);
                    if (z < y) {
                        ++s;
                    } else if (y < z) {
                        ++j;
                    } else {
                        take(j, s);
                        ++s;
                        ++j;
                    }
                }
            }
            if (next.size() + level + 1 < static_cast<std::size_t>(d_) + 1) continue;
            extend(size + 1, grown, emit);
        }
    }

    const Edges e_;
    std::int32_t d_;
    std::vector<std::vector<Candidate>> levels_;
    // Level L holds L + 1 slots per candidate, room made for the start vertex's
    // degree; the last level has no slots.
    std::vector<std::vector<std::size_t>> slots_;
    std::vector<std::size_t> chosen_;  // position of clique vertex b in level b - 1
    std::vector<std::int32_t> clique_;
};

// The edges of a RipsComplex as the reducer reads a clique of them: its longest
// edge, whether one of them is spanning, and the largest rank among those that
// are not (RipsComplex::kNoRank for none).
struct RipsComplexEdges {
    struct Summary {
        double diameter;
        bool spanning;
        std::int64_t youngest;
    };

    const RipsComplex& complex;

    std::size_t row_begin(std::int32_t v) const { return complex.row_begin(v); }
    std::size_t row_end(std::int32_t v) const { return complex.row_end(v); }
    std::int32_t slot_vertex(std::size_t s) const { return complex.slot_vertex(s); }
    bool in_table() const { return complex.in_table(); }
    std::size_t table_slot(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(x) * complex.stride + static_cast<std::size_t>(y);
    }
    static Summary none() { return {0.0, false, RipsComplex::kNoRank}; }
    bool grow(std::size_t slot, const Summary& with, Summary& out) const {
        const std::uint32_t r = complex.slot_edge[slot];
        if (r == RipsComplex::kNoEdge) return false;
        out = {std::max(with.diameter, complex.slot_length(slot)), with.spanning || complex.spanning[r] != 0,
               complex.youngest_unspanning(with.youngest, r)};
        return true;
    }
    static Summary join(const Summary& a, const Summary& b) {
        return {std::max(a.diameter, b.diameter), a.spanning || b.spanning, std::max(a.youngest, b.youngest)};
    }
};

// The reducer's search over the simplices of dimension d of a RipsComplex.
class CliqueSearch {
public:
    CliqueSearch(const RipsComplex& complex, std::int32_t d) : search_(RipsComplexEdges{complex}, d) {}

    // Calls emit(diameter, spanning, youngest) for each clique with smallest
    // vertex u, with vertices() holding its vertices: its longest edge, whether
    // one of its edges is spanning, and the largest rank among its edges that
    // are not (RipsComplex::kNoRank for none).
    template <typename Emit>
    void from_vertex(std::int32_t u, Emit& emit) {
        auto unpack = [&emit](const RipsComplexEdges::Summary& s) { emit(s.diameter, s.spanning, s.youngest); };
        search_.from_vertex(u, unpack);
    }

    const std::vector<std::int32_t>& vertices() const { return search_.vertices(); }
    std::size_t slot(std::size_t a, std::size_t b) const { return search_.slot(a, b); }

private:
    BasicCliqueSearch<RipsComplexEdges> search_;
};

}  // namespace vorta::persistence
