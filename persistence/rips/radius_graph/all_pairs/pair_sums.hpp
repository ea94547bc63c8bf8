#pragma once

// Sums of squared coordinate differences for many pairs at once. Each lane
// sums one pair's squares in coordinate order with one accumulator of its
// own, exactly as squared_euclidean_distance does; only the pairs run side by
// side, so every lane has that function's bits wherever its sum does not
// overflow (the function's guard never changes a sum, it only gives up on it).

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core_common/coordinate_panels.hpp"
#include "core_common/instruction_sets.hpp"

namespace vorta::persistence {

// Points per panel of the points' panels (CoordinatePanels): one pair a lane.
inline constexpr std::size_t kPanelPoints = CoordinatePanels<double>::kWidth;
// pair_sums marks a task's lanes in one byte, a bit each.
static_assert(kPanelPoints == std::numeric_limits<std::uint8_t>::digits);
// Row-against-panel tasks per kernel call.
inline constexpr std::size_t kSumTasks = 4;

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

// pair_sums through one instruction set the processor runs (supports,
// instruction_sets.hpp); all give the same bits (plain IEEE subtract,
// multiply and add, lane by lane), pair_sums runs the widest.
void pair_sums_with(InstructionSet variant, const PairSumTask* tasks, std::size_t count, std::size_t dimension,
                    const SumBounds& bounds, double* out, std::uint8_t* open, std::size_t steps = 1,
                    std::size_t step = 0);

}  // namespace vorta::persistence
