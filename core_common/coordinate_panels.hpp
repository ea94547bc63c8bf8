#pragma once

// The layout both cores' many-pairs kernels read: points repacked
// coordinate-major in panels of one 64-byte line (8 doubles, 16 floats), so
// that one coordinate of a whole panel is one contiguous load. Coordinate k
// of point kWidth * p + l lies at panel(p)[kWidth * k + l]; the last panel is
// padded with zeros.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core_common/team_threads.hpp"

namespace vorta {

template <typename T>
class CoordinatePanels {
public:
    static constexpr std::size_t kWidth = 64 / sizeof(T);

    // Made on the default team when `on_team`.
    CoordinatePanels(const T* points, std::size_t n, std::size_t dimension, bool on_team = false)
        : dimension_(dimension),
          count_((n + kWidth - 1) / kWidth),
          // Left unset here: every value is written below, padding included,
          // so that on the team the pages are first touched where they are used.
          values_(new T[count_ * dimension * kWidth]) {
        const auto slots = static_cast<std::int64_t>(count_ * kWidth);
        if (!on_team) {
            for (std::int64_t p = 0; p < slots; ++p) fill(points, n, static_cast<std::size_t>(p));
            return;
        }
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(true))
        for (std::int64_t p = 0; p < slots; ++p) fill(points, n, static_cast<std::size_t>(p));
    }

    std::size_t count() const { return count_; }
    const T* panel(std::size_t p) const { return values_.get() + p * dimension_ * kWidth; }

private:
    // Slot i of the panels: point i, or zeros past the last point.
    void fill(const T* points, std::size_t n, std::size_t i) {
        T* base = values_.get() + (i / kWidth) * dimension_ * kWidth + i % kWidth;
        const T* row = points + i * dimension_;
        for (std::size_t k = 0; k < dimension_; ++k) base[k * kWidth] = i < n ? row[k] : T(0);
    }

    std::size_t dimension_;
    std::size_t count_;
    std::unique_ptr<T[]> values_;
};

}  // namespace vorta
