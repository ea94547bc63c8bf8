#pragma once

// Rules pairs out of the radius graph before their distance is measured. It
// works on float copies of the points, moved by a centre (the mean of points
// spread over the cloud) and scaled by a power of two, and takes a pair's
// squared distance as |x|^2 + |y|^2 - 2 x.y, the inner products in blocks of
// float arithmetic (fused multiply-adds where the processor has them), as a
// matrix product would. A pair is ruled out only where the largest error that
// the copies and all those roundings can make still leaves its computed
// distance above the radius (the bound is derived in
// inner_product_filter.cpp), and every pair it keeps is measured exactly: so
// no bit of the graph depends on the filter or its variant.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core_common/instruction_sets.hpp"

namespace vorta::persistence {

class InnerProductFilter {
public:
    // Floats per panel row (64 bytes); the rows of a group (the block's
    // row counts are multiples of it) and of a block, and a block's columns.
    static constexpr std::size_t kPanel = 16;
    static constexpr std::size_t kRows = 8;
    static constexpr std::size_t kBlockRows = 64;
    static constexpr std::size_t kColumns = 2 * kPanel;
    static_assert(kPanel * sizeof(float) == 64);
    static_assert(kBlockRows % kRows == 0 && kColumns % kPanel == 0);
    // keep[r] holds a block row's columns, one bit each.
    static_assert(kColumns == std::numeric_limits<std::uint32_t>::digits);

    // The filter of the n row-major points at max_radius; none where it
    // could rule out nothing (an infinite radius, one reaching across the
    // whole cloud, points all alike) or where its bound does not hold (more
    // coordinates than float sums can take, magnitudes near underflow). The
    // copies are made on the default team when `on_team`.
    static std::optional<InnerProductFilter> make(const double* points, std::size_t dimension, std::size_t n,
                                                  double max_radius, bool on_team = false);

    // For rows first_row .. first_row + kBlockRows - 1 (first_row a multiple
    // of kRows) against columns first_column .. first_column + kColumns - 1
    // (a multiple of kColumns): bit c of keep[r] is set where the pair
    // (first_row + r, first_column + c) may lie within the radius, with the
    // column above the row and below n. Bits of rows at or beyond n are clear.
    void block(std::size_t first_row, std::size_t first_column, std::uint32_t* keep) const;

    // block() through one instruction set the processor runs (supports,
    // instruction_sets.hpp); the variants may keep different pairs, all of
    // them within the bound. block() runs the widest.
    void block_with(InstructionSet variant, std::size_t first_row, std::size_t first_column,
                    std::uint32_t* keep) const;

private:
    using BlockVariant = void (*)(const void*, std::size_t, std::size_t, std::size_t, std::uint32_t*);

    InnerProductFilter() = default;
    void run(BlockVariant variant, std::size_t first_row, std::size_t first_column, std::uint32_t* keep) const;

    std::size_t n_ = 0;
    std::size_t dimension_ = 0;
    // The copies in panels of kPanel points, coordinate-major, padded with
    // zeros to whole tiles.
    std::unique_ptr<float[]> panels_;
    // Per point a lower bound of (1 - gamma) |x|^2 / 2, and the bounds the
    // test adds (see the .cpp).
    std::vector<float> half_norms_;
    float offset_ = 0.0f;
    float slack_ = 0.0f;
};

}  // namespace vorta::persistence
