#pragma once

// The coboundary walk: a simplex's cofaces in the Vietoris–Rips complex, by
// descending index. Its counterpart, the walk over a coface's facets, is
// facet_walk.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// Walks the cofaces v + {t} of a simplex with ascending vertices v, over the
// common neighbours t of all its vertices whose edges to them lie within
// max_radius, by descending t and so by descending index (in either
// numbering). A coface's key holds the largest of the simplex's value and the
// new edge lengths. has_next() tells whether a coface is left, next() moves to
// it.
template <typename KeyCodec, typename Numbering>
class CoboundaryWalk {
public:
    using Key = typename KeyCodec::Key;

    CoboundaryWalk(const RipsComplex& complex, KeyCodec keys, Numbering numbering)
        : c_(complex), keys_(keys), indices_(numbering) {}

    // Starts on the simplex with the `count` ascending vertices, whose column
    // value is `value`.
    void start(const std::int32_t* vertices, std::int32_t count, FiltrationValue value) {
        const auto k = static_cast<std::size_t>(count);
        if (vertices_.size() != k) {
            vertices_.resize(k);
            slot_.resize(k);
        }
        std::copy(vertices, vertices + k, vertices_.begin());
        value_ = value;
        limit_ = std::numeric_limits<double>::infinity();
        indices_.start(c_, vertices_.data(), k);
        position_ = k;
        looked_ = false;
        if (c_.in_table()) {
            start_table(k);
            return;
        }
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
        const auto vp = static_cast<std::size_t>(vertices_[pick_]);
        walk_ = offsets[vp + 1];
        walk_end_ = offsets[vp];
    }

    // From here on, only the cofaces whose value is below `limit`.
    void limit_to(double limit) { limit_ = limit; }

    // Whether a coface is left; asking again changes nothing.
    [[gnu::always_inline]] bool has_next() {
        if (!looked_) {
            found_ = advance();
            looked_ = true;
        }
        return found_;
    }

    // Moves to the next coface, which must be left (has_next()), and returns
    // its key.
    [[gnu::always_inline]] Key next() {
        if (!looked_) advance();
        looked_ = false;
        return key_;
    }

    // The coface next() moved to: its added vertex, and the graph slot of the
    // edge between vertex i of the simplex and the added vertex.
    std::int32_t added_vertex() const { return added_; }
    std::size_t slot(std::size_t i) const { return slot_[i]; }

    // The largest key of the coboundary (its pivot), leaving the walk
    // on that coface; false for an empty coboundary. Right after start(). No
    // coface rounds below the simplex's own value and the index descends, so
    // the first coface at that rounded value ends the search.
    bool find_pivot(std::vector<std::size_t>& pivot_slots, Key& pivot) {
        const Key floor = keys_.encode(value_, 0);
        pivot_slots.resize(slot_.size());
        if (c_.in_table()) return find_pivot_in_table(floor, pivot_slots, pivot);
        bool any = false;
        while (advance()) {
            if (!any || key_ > pivot) {
                pivot = key_;
                pivot_added_ = added_;
                std::copy(slot_.begin(), slot_.end(), pivot_slots.begin());
            }
            any = true;
            if (keys_.same_filtration(key_, floor)) break;
        }
        looked_ = false;
        added_ = pivot_added_;
        return any;
    }

private:
    // Moves to the next coface; false when there is none left. Inlined into
    // each loop over the cofaces, as the walk's state then stays in registers.
    [[gnu::always_inline]] bool advance() {
        if (c_.in_table()) return advance_in_table();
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
            if (!common || !(g < limit_)) continue;
            slot_[pick_] = q;
            while (position_ > 0 && vertices_[position_ - 1] > t) --position_;
            added_ = t;
            key_ = keys_.encode(g, indices_.of(c_, t, position_, slot_[0]));
            return true;
        }
        return false;
    }

    // The table's rows of the simplex's vertices; their maxima are filled in
    // for the whole row at the first coface asked for.
    void start_table(std::size_t k) {
        rows_.resize(k);
        for (std::size_t i = 0; i < k; ++i) rows_[i] = c_.table.data() + static_cast<std::size_t>(vertices_[i]) * c_.stride;
        walk_ = static_cast<std::size_t>(c_.n());
        filled_ = false;
    }

    // Moves to coface t, whose longest edge of the simplex's and the new ones is g.
    [[gnu::always_inline]] void at_table_coface(std::int32_t t, double g) {
        const auto ut = static_cast<std::size_t>(t);
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            slot_[i] = static_cast<std::size_t>(vertices_[i]) * c_.stride + ut;
        }
        while (position_ > 0 && vertices_[position_ - 1] > t) --position_;
        added_ = t;
        key_ = keys_.encode(g, indices_.of(c_, t, position_, slot_[0]));
    }

    [[gnu::always_inline]] bool advance_in_table() {
        if (!filled_) {
            maxima_.resize(c_.stride);
            table_row_maxima(rows_.data(), rows_.size(), value_, c_.stride, maxima_.data());
            filled_ = true;
        }
        while (walk_ > 0) {
            const std::size_t t = --walk_;
            // A vertex of the simplex has no edge to itself, so it fails here.
            const double g = maxima_[t];
            if (!(g < limit_)) continue;
            at_table_coface(static_cast<std::int32_t>(t), g);
            return true;
        }
        return false;
    }

    // The coface t's longest edge of the simplex's and the new ones.
    double table_coface_value(std::size_t t) const {
        double g = value_;
        for (const double* row : rows_) g = std::max(g, row[t]);
        return g;
    }

    // find_pivot on the table: the largest t below `hi` whose coface holds the
    // value held of `floor_value`, looked for among the maxima below that
    // value's bound_above and settled by its key; false for none. `least`
    // receives the least coface value met above it.
    bool last_table_coface_at(double floor_value, std::size_t hi, Key& key, std::int32_t& t, double& least) {
        const Key floor = keys_.encode(floor_value, 0);
        const double bound = keys_.bound_above(floor_value);
        least = std::numeric_limits<double>::infinity();
        for (;;) {
            double above = 0.0;
            const std::ptrdiff_t found = table_last_below(rows_.data(), rows_.size(), value_, hi, bound, above);
            least = std::min(least, above);
            if (found < 0) return false;
            const double g = table_coface_value(static_cast<std::size_t>(found));
            position_ = vertices_.size();
            at_table_coface(static_cast<std::int32_t>(found), g);
            if (keys_.same_filtration(key_, floor)) {
                key = key_;
                t = static_cast<std::int32_t>(found);
                return true;
            }
            least = std::min(least, g);
            hi = static_cast<std::size_t>(found);
        }
    }

public:
    // What a look for a coface of the simplex's own value found.
    enum class AtValue { NO_COFACES, ABOVE, FOUND };

    // On a complex kept in a table, right after start(): the pivot where a
    // coface holds the simplex's own value (FOUND, the walk left on it, as
    // find_pivot leaves it), else whether there are cofaces at all (ABOVE:
    // the pivot holds a higher value). Half of find_pivot's scans, where only
    // a pivot at the simplex's value counts.
    AtValue find_pivot_at_value(std::vector<std::size_t>& pivot_slots, Key& pivot) {
        pivot_slots.resize(slot_.size());
        std::int32_t t = -1;
        double least = 0.0;
        const bool found = last_table_coface_at(value_, static_cast<std::size_t>(c_.n()), pivot, t, least);
        walk_ = 0;
        looked_ = false;
        if (!found) return least == std::numeric_limits<double>::infinity() ? AtValue::NO_COFACES : AtValue::ABOVE;
        std::copy(slot_.begin(), slot_.end(), pivot_slots.begin());
        pivot_added_ = added_;
        return AtValue::FOUND;
    }

private:
    bool find_pivot_in_table(Key floor, std::vector<std::size_t>& pivot_slots, Key& pivot) {
        (void)floor;
        std::int32_t t = -1;
        double least = 0.0;
        const auto n = static_cast<std::size_t>(c_.n());
        // Mostly a coface of the simplex's own value is found near the top;
        // else the pivot holds the least value of all, at the largest t
        // that holds it.
        if (!last_table_coface_at(value_, n, pivot, t, least)) {
            if (least == std::numeric_limits<double>::infinity()) {
                walk_ = 0;
                return false;
            }
            double ignored = 0.0;
            last_table_coface_at(least, n, pivot, t, ignored);
        }
        std::copy(slot_.begin(), slot_.end(), pivot_slots.begin());
        pivot_added_ = added_;
        walk_ = 0;
        looked_ = false;
        return true;
    }

    const RipsComplex& c_;
    KeyCodec keys_;
    typename Numbering::Cofaces indices_;
    std::vector<const double*> rows_;
    std::vector<double> maxima_;
    bool filled_ = false;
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
    std::size_t pick_ = 0;
    std::size_t position_ = 0;
    std::size_t walk_ = 0;
    std::size_t walk_end_ = 0;
    FiltrationValue value_ = 0.0;
    double limit_ = std::numeric_limits<double>::infinity();
    Key key_{};
    bool looked_ = false;  // has_next() has moved ahead to key_
    bool found_ = false;
    std::int32_t added_ = -1;
    std::int32_t pivot_added_ = -1;
};

}  // namespace vorta::persistence
