#pragma once

// The coboundary walk: a simplex's cofaces in the Vietoris–Rips complex, by
// descending index. Its counterpart, the walk over a coface's facets, is
// facet_walk.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/rips/reducer/reducer_building_blocks.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/row_numbering.hpp"

namespace vorta::persistence {

// Walks the cofaces v + {t} of a simplex with ascending vertices v, over the
// common neighbours t of all its vertices whose edges to them lie within
// max_radius, by descending t and so by descending index. A coface's key holds
// the largest of the simplex's value and the new edge lengths.
template <typename Codec>
class CoboundaryWalk {
public:
    using Key = typename Codec::Key;

    explicit CoboundaryWalk(const RipsComplex& complex, Codec codec = {}) : c_(complex), codec_(codec) {}

    // Starts on the simplex with the `count` ascending vertices, whose column
    // value is `value`.
    void start(const std::int32_t* vertices, std::int32_t count, FiltrationValue value) {
        const auto k = static_cast<std::size_t>(count);
        if (vertices_.size() != k) {
            vertices_.resize(k);
            slot_.resize(k);
            below_.resize(k + 1);
            above_.resize(k + 1);
            if constexpr (numbers_by_rows<Codec>) positions_.resize(k);
        }
        std::copy(vertices, vertices + k, vertices_.begin());
        below_[0] = 0;
        above_[k] = 0;
        value_ = value;
        const auto& offsets = c_.graph.offsets;
        pick_ = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (c_.graph.degree(vertices_[i]) < c_.graph.degree(vertices_[pick_])) pick_ = i;
        }
        // The other rows are read along the walk down the picked one.
        others_.clear();
        for (std::size_t i = 0; i < k; ++i) {
            if (i == pick_) continue;
            const auto vi = static_cast<std::size_t>(vertices_[i]);
            others_.push_back({offsets[vi], offsets[vi + 1], i});
        }
        // Row numbering is for cofaces of three vertices and more; edges keep
        // their combinatorial index.
        if constexpr (numbers_by_rows<Codec>) {
            by_rows_ = k >= 2;
            if (by_rows_) start_rows();
        }
        if (!numbers_by_rows<Codec> || !by_rows_) {
            // index(v + {t}) = below_[j] + C(t, j + 1) + above_[j], j the number of vertices under t.
            for (std::size_t i = 0; i < k; ++i) {
                below_[i + 1] = below_[i] + c_.binomials.at(vertices_[i], static_cast<std::int32_t>(i) + 1);
            }
            for (std::size_t i = k; i-- > 0;) {
                above_[i] = above_[i + 1] + c_.binomials(vertices_[i], static_cast<std::int32_t>(i) + 2);
            }
        }
        position_ = k;
        const auto vp = static_cast<std::size_t>(vertices_[pick_]);
        walk_ = offsets[vp + 1];
        walk_end_ = offsets[vp];
    }

    // Moves to the next coface; false when there is none left.
    bool has_next() {
        const std::int32_t* nb = c_.graph.neighbours.data();
        const double* len = c_.graph.lengths.data();
        const double radius = c_.max_radius;
        while (walk_ > walk_end_) {
            const std::size_t q = --walk_;
            const std::int32_t t = nb[q];
            const double h = len[q];
            if (!(h <= radius)) continue;
            double g = std::max(value_, h);
            bool common = true;
            for (Row& row : others_) {
                // A vertex of the simplex is never in its own row, so it fails here.
                std::size_t c = row.cursor;
                while (c > row.start && nb[c - 1] > t) --c;
                row.cursor = c;
                if (c == row.start) {
                    walk_ = walk_end_;  // no smaller t is common either
                    return false;
                }
                const double hi = len[c - 1];
                if (nb[c - 1] != t || !(hi <= radius)) {
                    common = false;
                    break;
                }
                g = std::max(g, hi);
                slot_[row.position] = c - 1;
            }
            if (!common) continue;
            slot_[pick_] = q;
            while (position_ > 0 && vertices_[position_ - 1] > t) --position_;
            added_ = t;
            if constexpr (numbers_by_rows<Codec>) {
                if (by_rows_) {
                    key_ = codec_.encode(g, row_index(t));
                    return true;
                }
            }
            // A coface exists, so the table reaches its size.
            key_ = codec_.encode(g, below_[position_] + c_.binomials.at(t, static_cast<std::int32_t>(position_) + 1) +
                                        above_[position_]);
            return true;
        }
        return false;
    }

    // The coface that has_next found.
    Key next() const { return key_; }
    std::int32_t added_vertex() const { return added_; }
    // Graph slot of the edge between vertex i of the simplex and the added vertex.
    std::size_t slot(std::size_t i) const { return slot_[i]; }

    // The largest key of the coboundary (its pivot), leaving the walk
    // on that coface; false for an empty coboundary. No coface rounds below the
    // simplex's own value and the index descends, so the first coface at that
    // rounded value ends the search.
    bool find_pivot(std::vector<std::size_t>& pivot_slots, Key& pivot) {
        const Key floor = codec_.encode(value_, 0);
        bool any = false;
        pivot_slots.resize(slot_.size());
        while (has_next()) {
            if (!any || key_ > pivot) {
                pivot = key_;
                pivot_added_ = added_;
                std::copy(slot_.begin(), slot_.end(), pivot_slots.begin());
            }
            any = true;
            if (codec_.same_filtration(key_, floor)) break;
        }
        added_ = pivot_added_;
        return any;
    }

private:
    // Row numbering: a coface v + {t} with t above v_0 has v_0 as its smallest
    // vertex, and index v_0 * C(D, k) + below_[j] + C(p_t, j + 1) + above_[j]
    // over the positions in v_0's row, j the number of v_1 .. v_{k-1} under t.
    void start_rows() {
        const RowNumbering& rows = *codec_.rows;
        const std::size_t k = vertices_.size();
        const auto v0 = static_cast<std::size_t>(vertices_[0]);
        const std::int32_t* row = c_.graph.neighbours.data() + c_.graph.offsets[v0];
        const std::int32_t* end = c_.graph.neighbours.data() + c_.graph.offsets[v0 + 1];
        below_[0] = static_cast<SimplexIndex>(vertices_[0]) * rows.per_vertex(static_cast<std::int32_t>(k) + 1);
        const std::int32_t* at = row;
        for (std::size_t i = 1; i < k; ++i) {
            at = std::lower_bound(at, end, vertices_[i]);
            positions_[i] = static_cast<std::size_t>(at - row);
        }
        for (std::size_t i = 1; i < k; ++i) {
            below_[i] = below_[i - 1] + rows.term(positions_[i], static_cast<std::int32_t>(i));
        }
        above_[k - 1] = 0;
        for (std::size_t i = k - 1; i-- > 0;) {
            above_[i] = above_[i + 1] + rows.term(positions_[i + 1], static_cast<std::int32_t>(i) + 2);
        }
    }

    // The row index of v + {t} for the coface has_next found; the slots of
    // its new edges are set.
    SimplexIndex row_index(std::int32_t t) const {
        const RowNumbering& rows = *codec_.rows;
        if (position_ > 0) {
            const std::size_t j = position_ - 1;
            const std::size_t p = slot_[0] - c_.graph.offsets[static_cast<std::size_t>(vertices_[0])];
            return below_[j] + rows.term(p, static_cast<std::int32_t>(j) + 1) + above_[j];
        }
        // t below every vertex: the simplex's vertices all lie in t's row.
        return rows.of_vertices(c_.graph, t, vertices_.data(), static_cast<std::int32_t>(vertices_.size()));
    }

    const RipsComplex& c_;
    Codec codec_;
    std::vector<std::int32_t> vertices_;
    // The row of a vertex other than the picked one: its graph slots
    // [start, cursor) not yet passed, and the vertex's position.
    struct Row {
        std::size_t start;
        std::size_t cursor;
        std::size_t position;
    };
    std::vector<Row> others_;
    std::vector<std::size_t> slot_;
    std::vector<SimplexIndex> below_;
    std::vector<SimplexIndex> above_;
    std::vector<std::size_t> positions_;  // row numbering: of v_1 .. v_{k-1} in v_0's row
    bool by_rows_ = false;
    std::size_t pick_ = 0;
    std::size_t position_ = 0;
    std::size_t walk_ = 0;
    std::size_t walk_end_ = 0;
    FiltrationValue value_ = 0.0;
    Key key_{};
    std::int32_t added_ = -1;
    std::int32_t pivot_added_ = -1;
};

}  // namespace vorta::persistence
