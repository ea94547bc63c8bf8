#pragma once

// Depth-first search of the simplices of one dimension in the Vietoris–Rips
// complex: the cliques of the graph's edges within max_radius.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/rips_complex.hpp"

namespace vorta::persistence {

// Lists the cliques of d + 1 vertices whose smallest vertex is a given one, in
// lexicographic order. Level L holds the candidates that are neighbours of
// clique vertices 0 .. L, each with the graph slots of its edges to them, so
// that a found clique knows all its edges without a lookup.
class CliqueSearch {
public:
    CliqueSearch(const RipsComplex& complex, std::int32_t d)
        : c_(complex), d_(d), levels_(static_cast<std::size_t>(d) + 1), slots_(static_cast<std::size_t>(d) + 1),
          chosen_(static_cast<std::size_t>(d) + 1), clique_(static_cast<std::size_t>(d) + 1) {}

    // Calls emit(diameter, spanning, youngest) for each clique with smallest
    // vertex u, with vertices() holding its vertices: its longest edge, whether
    // one of its edges is spanning, and the largest rank among its edges that
    // are not (RipsComplex::kNoRank for none).
    template <typename Emit>
    void from_vertex(std::int32_t u, Emit& emit) {
        clique_[0] = u;
        auto& top = levels_[0];
        auto& top_slots = slots_[0];
        top.clear();
        top_slots.clear();
        const auto uu = static_cast<std::size_t>(u);
        for (std::size_t s = c_.graph.offsets[uu]; s < c_.graph.offsets[uu + 1]; ++s) {
            const std::uint32_t r = c_.slot_edge[s];
            if (r == RipsComplex::kNoEdge || c_.graph.neighbours[s] < u) continue;
            top.push_back({c_.graph.neighbours[s], c_.graph.lengths[s], c_.spanning[r] != 0,
                           c_.youngest_unspanning(RipsComplex::kNoRank, r)});
            top_slots.push_back(s);
        }
        extend(1, 0.0, false, RipsComplex::kNoRank, emit);
    }

    // The current clique's vertices, ascending.
    const std::vector<std::int32_t>& vertices() const { return clique_; }
    // Graph slot of the edge between clique vertices a < b.
    std::size_t slot(std::size_t a, std::size_t b) const { return slots_[b - 1][chosen_[b] * b + a]; }

private:
    struct Candidate {
        std::int32_t vertex;
        double diameter;        // largest length from the vertex to the clique
        bool spanning;          // some edge from the vertex to the clique is spanning
        std::int64_t youngest;  // largest rank of the other edges to the clique
    };

    // Grows the clique, whose vertices 1 .. size - 1 came from the candidate
    // levels, until it has d + 1 vertices.
    template <typename Emit>
    void extend(std::int32_t size, double diameter, bool spanning, std::int64_t youngest, Emit& emit) {
        const auto level = static_cast<std::size_t>(size);
        const auto& here = levels_[level - 1];
        const auto& here_slots = slots_[level - 1];
        const bool last = size == d_;
        for (std::size_t i = 0; i < here.size(); ++i) {
            const Candidate& x = here[i];
            clique_[level] = x.vertex;
            chosen_[level] = i;
            const double grown = std::max(diameter, x.diameter);
            const bool grown_spanning = spanning || x.spanning;
            const std::int64_t grown_youngest = std::max(youngest, x.youngest);
            if (last) {
                emit(grown, grown_spanning, grown_youngest);
                continue;
            }
            // Candidates after x that are neighbours of x within max_radius.
            auto& next = levels_[level];
            auto& next_slots = slots_[level];
            next.clear();
            next_slots.clear();
            const std::size_t row_end = c_.graph.offsets[static_cast<std::size_t>(x.vertex) + 1];
            std::size_t s = c_.graph.offsets[static_cast<std::size_t>(x.vertex)];
            for (std::size_t j = i + 1; j < here.size() && s < row_end;) {
                const std::int32_t y = here[j].vertex;
                const std::int32_t z = c_.graph.neighbours[s];
                if (z < y) {
                    ++s;
                } else if (y < z) {
                    ++j;
                } else {
                    const std::uint32_t r = c_.slot_edge[s];
                    if (r != RipsComplex::kNoEdge) {
                        next.push_back({y, std::max(here[j].diameter, c_.graph.lengths[s]),
                                        here[j].spanning || c_.spanning[r] != 0,
                                        c_.youngest_unspanning(here[j].youngest, r)});
                        next_slots.insert(next_slots.end(), here_slots.begin() + static_cast<std::ptrdiff_t>(j * level),
                                          here_slots.begin() + static_cast<std::ptrdiff_t>((j + 1) * level));
                        next_slots.push_back(s);
                    }
                    ++s;
                    ++j;
                }
            }
            if (next.size() + level + 1 < static_cast<std::size_t>(d_) + 1) continue;
            extend(size + 1, grown, grown_spanning, grown_youngest, emit);
        }
    }

    const RipsComplex& c_;
    std::int32_t d_;
    std::vector<std::vector<Candidate>> levels_;
    std::vector<std::vector<std::size_t>> slots_;
    std::vector<std::size_t> chosen_;  // position of clique vertex b in level b - 1
    std::vector<std::int32_t> clique_;
};

}  // namespace vorta::persistence
