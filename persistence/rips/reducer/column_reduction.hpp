#pragma once

// The reduction of one dimension's columns, lock-free on the OpenMP team.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "persistence/rips/reducer/added_simplices.hpp"
#include "persistence/rips/reducer/apparent_pairs.hpp"
#include "persistence/rips/reducer/parallel_units.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/odd_runs.hpp"
#include "persistence/rips/reducer/pivot_table.hpp"
#include "persistence/rips/reducer/reducer_workspace.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"
#include "persistence/rips/team_plan.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// In the manner of Morozov and Nigmetov, every thread reduces columns on its
// own, sharing only the table of pivot owners: a column adds the owners of its
// pivot that come before it until its pivot has no earlier owner, then claims
// it by compare-and-swap. Where a later column held it, that column goes on in
// the claimer's hands, adding the claimer. Only earlier columns are ever added,
// so the claimed pivots, and the pairs, are those of the one reduced matrix,
// whatever the team and the timing; what a column added may differ, but
// nothing reads it once the reduction ends.
//
// A column's pivot may belong to an apparent column, which is not among the
// columns: the column adds that one's coboundary like an owner's. A column
// that claims its pivot stores the simplices it added (those added an odd
// number of times), from which a later column that adds it rebuilds it.
//
// `Apparent` finds the apparent owner of a pivot (owner_of), as
// ApparentPairs does for the reduction order of the columns.
template <typename KeyCodec, typename Numbering, typename Apparent = ApparentPairs<KeyCodec, Numbering>>
class ColumnReduction {
public:
    using Key = typename KeyCodec::Key;
    using Workspace = ReducerWorkspace<KeyCodec, Numbering>;

    // The columns of dimension d in reduction order; `apparent` finds the
    // apparent owner of a pivot.
    ColumnReduction(const RipsComplex& complex, KeyCodec keys, Numbering numbering, std::int32_t d,
                    const std::vector<SimplexEntry>& columns, const Apparent& apparent)
        : c_(complex), keys_(keys), numbering_(numbering), d_(d), columns_(columns), apparent_(apparent) {
        const std::size_t m = columns.size();
        if (m >= PivotTable::kNoColumn) {
            throw std::length_error("Vietoris-Rips reducer supports fewer than 4294967295 columns in a dimension");
        }
        pivots_ = PivotTable(m);
        added_ = std::make_unique<std::atomic<std::uint32_t>[]>(m);
        for (std::size_t j = 0; j < m; ++j) added_[j].store(AddedSimplices::kNoRecord, std::memory_order_relaxed);
        death_.assign(m, std::numeric_limits<double>::infinity());
    }

    // Reduces every column, then appends the columns' pairs in column order.
    void run(TeamPlan& team, std::vector<PersistencePair>& pairs) {
        reduce(team);
        for (std::size_t j = 0; j < columns_.size(); ++j) {
            FiltrationRule::append_pair(pairs, columns_[j].value, death_[j], d_);
        }
    }

    // Reduces every column.
    void reduce(TeamPlan& team) {
        const std::size_t m = columns_.size();
        const auto reduce = [this](Workspace& ws, std::int64_t j) {
            // A displaced column goes on right away.
            bool fresh = true;
            for (auto column = static_cast<std::uint32_t>(j); column != PivotTable::kNoColumn; fresh = false) {
                column = reduce_column(ws, column, fresh);
            }
        };
        const double steps = d_ == 1 ? kStepsPerEdgeColumnCoface : kStepsPerColumnCoface;
        const bool on_team = team.on_team(static_cast<double>(m) * c_.mean_degree() * steps);
        for_each_unit<Workspace>(on_team, static_cast<std::int64_t>(m), 8, reduce, c_, keys_, numbering_);
    }

    // Per column, once reduced, the value its pivot holds; +infinity for none.
    const std::vector<FiltrationValue>& deaths() const { return death_; }

    // The pivots the columns claimed.
    PivotTable take_pivots() { return std::move(pivots_); }
    // The bytes that the records of what columns added take, freed with the reduction.
    std::size_t record_bytes() const { return records_.bytes(); }

private:
    // Reduces column j until it owns a pivot or is zero. A fresh column
    // starts from its coboundary; one that lost its pivot to an earlier
    // column, from that and what it had added. Returns the later column it
    // took its pivot from, if any.
    std::uint32_t reduce_column(Workspace& ws, std::uint32_t j, bool fresh) {
        const SimplexEntry& col = columns_[j];
        ws.sum.clear();
        ws.added.clear();
        bool built = false;
        Key pivot{};
        if (fresh) {
            // Most columns own their pivot as it is: find it without listing
            // the coboundary.
            start_cofaces(ws, col);
            if (!ws.cofaces.find_pivot(ws.slots, pivot)) return PivotTable::kNoColumn;
            start_band(ws, keys_.decode(pivot));
        } else {
            start_band(ws, death_[j]);
            push_coboundary(ws, col);
            replay_additions(ws, j);
            built = true;
            if (!sum_pivot(ws, col, pivot)) return settle_zero(j);
        }
        for (;;) {
            std::uint32_t owner = pivots_.owner(keys_.index(pivot));
            SimplexEntry apparent;
            const bool add_apparent = owner == PivotTable::kNoColumn && apparent_.owner_of(ws, pivot, apparent);
            if (add_apparent || (owner != PivotTable::kNoColumn && owner < j)) {
                if (!built) {
                    push_coboundary(ws, col);
                    built = true;
                }
                if (add_apparent) {
                    add_simplex(ws, apparent);
                } else {
                    add_column(ws, owner);
                }
                if (!sum_pivot(ws, col, pivot)) return settle_zero(j);
                continue;
            }
            // Free, or held by a later column: claim it, what the column added
            // published first.
            added_[j].store(store_added(ws), std::memory_order_release);
            death_[j] = keys_.decode(pivot);
            if (pivots_.exchange_owner(keys_.index(pivot), owner, j)) return owner;
        }
    }

    // The sum at first holds only the cofaces of values a little above the
    // column's pivot, where most reductions end (kBandWidths, in parts of
    // the longest edge): every coface left out holds a higher value, a
    // smaller key, than every one held, so the sum's pivot is the column's
    // while any is left. Once they all cancel, the sum is built again with
    // the next band, and at last with every coface.
    static constexpr double kBandWidths[] = {1.0 / 32, 1.0 / 4};

    void start_band(Workspace& ws, double pivot_value) const {
        ws.band_step = 0;
        ws.band_base = pivot_value;
        ws.band = band_limit(ws);
    }

    // Where the band of ws.band_step ends: above every value held as that
    // of its width above the base.
    double band_limit(const Workspace& ws) const {
        if (static_cast<std::size_t>(ws.band_step) >= std::size(kBandWidths) || c_.edges.empty()) {
            return std::numeric_limits<double>::infinity();
        }
        const double width = c_.edges.back().length * kBandWidths[ws.band_step];
        return keys_.bound_above(keys_.round(ws.band_base + width));
    }

    // The sum's pivot, built again with wider bands while its band holds
    // none; false when every coface cancels.
    bool sum_pivot(Workspace& ws, const SimplexEntry& col, Key& pivot) const {
        while (!ws.sum.pivot(pivot)) {
            if (ws.band == std::numeric_limits<double>::infinity()) return false;
            ++ws.band_step;
            ws.band = band_limit(ws);
            ws.sum.clear();
            push_coboundary(ws, col);
            for (const SimplexEntry& e : ws.added) push_coboundary(ws, e);
        }
        return true;
    }

    // Column j reduced to zero: an essential class.
    std::uint32_t settle_zero(std::uint32_t j) {
        death_[j] = std::numeric_limits<double>::infinity();
        return PivotTable::kNoColumn;
    }

    // Adds column i as it was reduced: its simplex and what it added.
    void add_column(Workspace& ws, std::uint32_t i) const {
        add_simplex(ws, columns_[i]);
        replay_additions(ws, i);
    }

    // Adds again every simplex that column i stored as added.
    void replay_additions(Workspace& ws, std::uint32_t i) const {
        const std::uint32_t stored = added_[i].load(std::memory_order_acquire);
        if (stored == AddedSimplices::kNoRecord) return;
        for (const SimplexEntry& e : records_[stored]) add_simplex(ws, e);
    }

    void add_simplex(Workspace& ws, const SimplexEntry& s) const {
        ws.added.push_back(s);
        push_coboundary(ws, s);
    }

    void start_cofaces(Workspace& ws, const SimplexEntry& s) const {
        ws.vertices.resize(static_cast<std::size_t>(d_) + 1);
        numbering_.decode(c_, s.index, d_ + 1, ws.vertices.data());
        ws.cofaces.start(ws.vertices.data(), d_ + 1, s.value);
    }

    void push_coboundary(Workspace& ws, const SimplexEntry& s) const {
        start_cofaces(ws, s);
        ws.cofaces.limit_to(ws.band);
        ws.sum.begin_run();
        while (ws.cofaces.has_next()) ws.sum.push(ws.cofaces.next());
        ws.sum.end_run();
    }

    // Stores the simplices added an odd number of times; kNoRecord for none.
    std::uint32_t store_added(Workspace& ws) {
        auto& added = ws.added;
        if (added.empty()) return AddedSimplices::kNoRecord;
        std::sort(added.begin(), added.end(),
                  [](const SimplexEntry& a, const SimplexEntry& b) { return a.index < b.index; });
        added.erase(keep_odd_runs(added.begin(), added.end(),
                                  [](const SimplexEntry& a, const SimplexEntry& b) { return a.index == b.index; }),
                    added.end());
        if (added.empty()) return AddedSimplices::kNoRecord;
        return records_.store(ws.writer, added);
    }

    const RipsComplex& c_;
    KeyCodec keys_;
    Numbering numbering_;
    std::int32_t d_;
    const std::vector<SimplexEntry>& columns_;
    const Apparent& apparent_;
    // The owners of the pivots, and per column what it added and its death.
    PivotTable pivots_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> added_;
    AddedSimplices records_;
    std::vector<FiltrationValue> death_;
};

}  // namespace vorta::persistence
