#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vorta::persistence {

// Below this sum of squares euclidean_distance sums again over scaled
// differences: the squares may have lost bits to underflow.
inline constexpr double kLeastUnscaledSum = 0x1p-900;

// The one distance of every Vietoris–Rips path: squared coordinate differences
// summed in coordinate order with one accumulator; +infinity as soon as a term
// or the running sum would overflow; where the squares may underflow, the
// sum is taken again over scaled differences. Every path deciding edges and
// lengths with it gives the same edge set for the same points.
inline double squared_euclidean_distance(const double* a, const double* b, std::size_t dimension) {
    double s = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        const double diff = a[k] - b[k];
        const double q = diff * diff;
        if (!std::isfinite(q) || s > DBL_MAX - q) return std::numeric_limits<double>::infinity();
        s = s + q;
    }
    return s;
}

inline double euclidean_distance(const double* a, const double* b, std::size_t dimension) {
    const double s = squared_euclidean_distance(a, b, dimension);
    if (s < kLeastUnscaledSum) {
        // The squares may have lost bits, or all of them, to underflow: the
        // same sum over the differences times 2^600, exactly scaled back.
        double t = 0.0;
        for (std::size_t k = 0; k < dimension; ++k) {
            const double diff = (a[k] - b[k]) * 0x1p600;
            t = t + diff * diff;
        }
        return std::sqrt(t) * 0x1p-600;
    }
    const double d = std::sqrt(s);
    return std::isfinite(d) ? d : std::numeric_limits<double>::infinity();
}

}  // namespace vorta::persistence
