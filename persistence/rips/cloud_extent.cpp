/*
 * Finds the widest per-axis span of a row-major point cloud: each thread scans its share of points
 * into private per-axis minima and maxima, merges them into shared bounds under a named critical
 * section, and FirstException holds any exception a thread throws until the region ends.
 */
#include "persistence/rips/cloud_extent.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::persistence {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double largest_extent(const double* coordinates, std::size_t dimension, std::size_t n, double* lowest,
                      bool on_team) {
    // Point by point, so that many coordinates are read in storage order; on
    // the team each thread keeps its own bounds, merged after (minima and
    // maxima are exact in any order).
    std::vector<double> lo(dimension, kInf);
    // Bounds start at +inf and -inf so the first point read replaces them.
    std::vector<double> hi(dimension, -kInf);
    const auto count = static_cast<std::int64_t>(n);
    FirstException error;
#pragma omp parallel num_threads(vorta::region_threads(on_team))
    {
        error.guard([&] {
            std::vector<double> own_lo(dimension, kInf);
            std::vector<double> own_hi(dimension, -kInf);
#pragma omp for schedule(static) nowait
            // With nowait, a thread merges as soon as its points are read; the merge needs no
            // barrier, since each thread merges only its own bounds.
            for (std::int64_t i = 0; i < count; ++i) {
                // Point i starts at coordinate i * dimension: with dimension 3, point 2 starts at
                // coordinate 6.
                const double* x = coordinates + static_cast<std::size_t>(i) * dimension;
                for (std::size_t k = 0; k < dimension; ++k) {
                    own_lo[k] = std::min(own_lo[k], x[k]);
                    own_hi[k] = std::max(own_hi[k], x[k]);
                }
            }
#pragma omp critical(vorta_largest_extent)
            for (std::size_t k = 0; k < dimension; ++k) {
                lo[k] = std::min(lo[k], own_lo[k]);
                hi[k] = std::max(hi[k], own_hi[k]);
            }
        });
    }
    // Rethrown only after the parallel region, since an exception may not leave an OpenMP region.
    error.rethrow();
    double extent = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        if (lowest != nullptr) lowest[k] = lo[k];
        // Extent starts at 0, so with n = 0 every hi - lo is -inf, the result is 0, and lowest
        // receives +inf.
        extent = std::max(extent, hi[k] - lo[k]);
    }
    return extent;
}

}  // namespace vorta::persistence
