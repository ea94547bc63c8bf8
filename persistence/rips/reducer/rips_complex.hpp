#pragma once

// The Vietoris–Rips complex of a radius graph as the cohomology reducer
// reads it: the graph, the binomial table of its simplex indices, its edges in
// filtration order and which of them dimension 0 spent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/binomial_table.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"
#include "persistence/rips/reducer/table_rows.hpp"
#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

// An edge of the filtration. Edges are ranked by length, the larger index
// first among equal lengths, as the rows of the coboundary order their cofaces.
struct RipsEdge {
    std::int32_t u = 0;  // smaller endpoint
    std::int32_t v = 0;  // larger endpoint
    FiltrationValue length = 0.0;

    SimplexIndex index(const BinomialTable& c) const { return edge_index(c, u, v); }
};
// A cloud of millions of points has tens of millions of edges.
static_assert(sizeof(RipsEdge) == 16);

// The clique complex of the graph's edges within max_radius: the graph, the
// binomial table for its simplex indices, the edges in filtration order and
// the spanning ones.
struct RipsComplex {
    static constexpr std::uint32_t kNoEdge = ~std::uint32_t{0};

    // Where the edges are kept: the graph's compressed rows, or a table with
    // a slot for every pair of vertices, which a dense complex reads faster
    // (a simplex's cofaces are the maxima of its vertices' table rows).
    enum class Storage { ROWS, TABLE };

    // Ranks the edges within max_radius and finds the spanning ones, on the
    // team as `team` decides; a TABLE complex then keeps its edges in the
    // table. Throws std::length_error when the vertices and edges outnumber
    // the 32-bit ranks.
    RipsComplex(const RadiusGraph& graph_, double max_radius_, BinomialTable binomials_, TeamPlan& team,
                Storage storage = Storage::ROWS);

    const RadiusGraph& graph;
    double max_radius;
    BinomialTable binomials;
    std::vector<RipsEdge> edges;           // by rank
    std::vector<std::uint32_t> slot_edge;  // rank of the edge in each slot, kNoEdge beyond max_radius
    std::vector<char> spanning;            // per rank: the edge joined two components (a pivot of dimension 0)
    std::size_t components = 0;            // left once the spanning edges joined theirs
    // The table: slot u * stride + v for the pair {u, v}, each row padded to
    // a whole number of kTableBlock slots; the length of the edge in each,
    // +infinity where the complex has none (on the diagonal too). A stride
    // of 0 for a complex kept in the graph's rows.
    std::size_t stride = 0;
    std::vector<double> table;
    std::vector<char> slot_spanning;  // the table's: the edge in each slot is spanning
    std::vector<double> longest_spanning;  // with the table, per vertex: its longest spanning edge (0 for none)

    std::int32_t n() const { return graph.n; }
    double mean_degree() const { return graph.n > 0 ? static_cast<double>(graph.neighbours.size()) / graph.n : 0.0; }
    bool in_table() const { return stride != 0; }

    // The slots of v's row, ascending by neighbour, and the neighbour of a slot.
    std::size_t row_begin(std::int32_t v) const {
        return in_table() ? static_cast<std::size_t>(v) * stride : graph.offsets[static_cast<std::size_t>(v)];
    }
    std::size_t row_end(std::int32_t v) const {
        return in_table() ? static_cast<std::size_t>(v) * stride + static_cast<std::size_t>(graph.n)
                          : graph.offsets[static_cast<std::size_t>(v) + 1];
    }
    std::int32_t slot_vertex(std::size_t s) const {
        return in_table() ? static_cast<std::int32_t>(s % stride) : graph.neighbours[s];
    }
    double slot_length(std::size_t s) const { return in_table() ? table[s] : graph.lengths[s]; }
    // Whether the edge in slot s, which must hold one, is spanning.
    bool slot_is_spanning(std::size_t s) const { return in_table() ? slot_spanning[s] != 0 : spanning[slot_edge[s]] != 0; }

    // Slot of b in a's row, or npos when the two are not neighbours (in the
    // table: when they have no edge).
    std::size_t find_slot(std::int32_t a, std::int32_t b) const {
        if (in_table()) {
            const std::size_t s = static_cast<std::size_t>(a) * stride + static_cast<std::size_t>(b);
            return slot_edge[s] != kNoEdge ? s : npos;
        }
        const std::int32_t* first = graph.neighbours.data() + graph.offsets[static_cast<std::size_t>(a)];
        const std::int32_t* last = graph.neighbours.data() + graph.offsets[static_cast<std::size_t>(a) + 1];
        const std::int32_t* it = std::lower_bound(first, last, b);
        return it != last && *it == b ? static_cast<std::size_t>(it - graph.neighbours.data()) : npos;
    }
    // Rank of edge {a, b}, or kNoEdge when it is not in the complex.
    std::uint32_t edge_rank(std::int32_t a, std::int32_t b) const {
        const std::size_t s = find_slot(a, b);
        return s == npos ? kNoEdge : slot_edge[s];
    }

    // The larger of `youngest` and rank r when edge r is not spanning: the
    // youngest of a simplex's edges that dimension 0 did not clear.
    std::int64_t youngest_unspanning(std::int64_t youngest, std::uint32_t r) const {
        return spanning[r] ? youngest : std::max<std::int64_t>(youngest, r);
    }

    static constexpr std::size_t npos = ~std::size_t{0};
    static constexpr std::int64_t kNoRank = -1;
};

}  // namespace vorta::persistence
