#pragma once

// The radius graph's rule for one pair, decided from its sum of squares as
// pair_sums gives it: the pair is an edge when euclidean_distance is finite
// and at most the radius, and its length is that distance.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#include "persistence/rips/euclidean_distance.hpp"

namespace vorta::persistence {

class EdgeRule {
public:
    explicit EdgeRule(double max_radius) : max_radius_(max_radius), largest_sum_(largest_sum_within(max_radius)) {}

    // Sums above stop() are no edge, whatever the remaining terms: pair_sums
    // may stop there. Nor are those up to ceiling(): joins() need not see them.
    double stop() const { return std::max(largest_sum_, kLeastPlain); }
    static constexpr double ceiling() { return kMostPlain; }

    // Whether points a and b, whose sum of squares is `sum` (or a partial sum
    // above stop()), are joined; if so `length` receives their distance.
    bool joins(double sum, const double* a, const double* b, std::size_t dimension, double& length) const {
        if (sum >= kLeastPlain && sum <= kMostPlain) {
            // Here euclidean_distance's guard never fires and it takes the
            // square root of this very sum; the root is at most the radius
            // exactly when the sum is at most largest_sum_.
            if (!(sum <= largest_sum_)) return false;
            length = std::sqrt(sum);
            return true;
        }
        // Sums it scales (near-duplicates), gives up on (overflow) or NaN.
        const double d = euclidean_distance(a, b, dimension);
        if (!(std::isfinite(d) && d <= max_radius_)) return false;
        length = d;
        return true;
    }

    // The largest double s with sqrt(s) <= r (sqrt is correctly rounded, so
    // monotone): below 0 for a radius that is NaN or negative.
    static double largest_sum_within(double r) {
        if (!(r >= 0.0)) return -1.0;
        double s = r * r;
        if (!(s <= DBL_MAX)) s = DBL_MAX;
        while (s > 0.0 && std::sqrt(s) > r) s = std::nextafter(s, 0.0);
        while (s < DBL_MAX && std::sqrt(std::nextafter(s, DBL_MAX)) <= r) s = std::nextafter(s, DBL_MAX);
        return s;
    }

private:
    // euclidean_distance sums again, scaled, below this.
    static constexpr double kLeastPlain = kLeastUnscaledSum;
    // Up to here no partial sum nor term comes near overflow.
    static constexpr double kMostPlain = DBL_MAX / 2;

    double max_radius_;
    double largest_sum_;
};

}  // namespace vorta::persistence
