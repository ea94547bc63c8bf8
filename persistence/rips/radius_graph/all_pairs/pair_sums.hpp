#pragma once

// Sums of squared coordinate differences for many pairs at once. Each lane
// sums one pair's squares in coordinate order with one accumulator of its
// own, exactly as squared_euclidean_distance does; only the pairs run side by
// side, so every lane has that function's bits wherever its sum does not
// overflow (the function's guard never changes a sum, it only gives up on it).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core_common/instruction_sets.hpp"

namespace vorta::persistence {

// Points per panel: 64 bytes of doubles.
inline constexpr std::size_t kPanelPoints = 8;
// Row-against-panel tasks per kernel call.
inline constexpr std::size_t kSumTasks = 4;

// Points repacked coordinate-major in panels of kPanelPoints, so that one
// coordinate of a whole panel is one contiguous load: coordinate k of point
// kPanelPoints * p + l at panel(p)[kPanelPoints * k + l]. The last panel is
// padded with zeros. Made on the default team when `on_team`.
class CoordinatePanels {
public:
    CoordinatePanels(const double* points, std::size_t n, std::size_t dimension, bool on_team = false);

    std::size_t count() const { return count_; }
    const double* panel(std::size_t p) const { return values_.get() + p * dimension_ * kPanelPoints; }

private:
    std::size_t dimension_;
    std::size_t count_;
    std::unique_ptr<double[]> values_;
};

// One point (its coordinates in row-major order) against one panel.
struct PairSumTask {
    const double* row;
    const double* panel;
};

// Where pair_sums may stop and which sums it marks.
struct SumBounds {
    double stop;
    double ceiling;
};

// For each of the `count` tasks (1 to kSumTasks) and each step s below
// `steps`, the row against the panel `s * step` doubles after the task's:
// out[(s * kSumTasks + t) * kPanelPoints + l] = the sum over k, ascending, of
// (row[k] - panel[kPanelPoints * k + l])^2, each with its own accumulator.
// Where every lane of every task of a step exceeds bounds.stop before the
// last coordinate, that step's sums stop there: a sum of squares only grows,
// so each is then already known to exceed it. Bit l of
// open[s * kSumTasks + t] is clear where the lane's sum lies in
// (bounds.stop, bounds.ceiling]: the lanes a caller need not look at.
void pair_sums(const PairSumTask* tasks, std::size_t count, std::size_t dimension, const SumBounds& bounds, double* out,
               std::uint8_t* open, std::size_t steps = 1, std::size_t step = 0);

// Instruction-set variants of pair_sums; all give the same bits (plain IEEE
// subtract, multiply and add, lane by lane), pair_sums runs the widest one
// the processor supports.
using SumVariant = InstructionSet;
bool sum_variant_supported(SumVariant variant);
void pair_sums_with(SumVariant variant, const PairSumTask* tasks, std::size_t count, std::size_t dimension,
                    const SumBounds& bounds, double* out, std::uint8_t* open, std::size_t steps = 1,
                    std::size_t step = 0);

}  // namespace vorta::persistence
