#pragma once

// Point clouds shared by the native tests.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace vorta::testing {

// n points of dimension d, row-major, every coordinate drawn in order from a
// uniform distribution on [low, high) of an mt19937 seeded with `seed`.
inline std::vector<double> uniform_cloud(std::size_t n, std::size_t d, unsigned seed, double low = 0.0,
                                         double high = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(low, high);
    std::vector<double> flat(n * d);
    for (double& x : flat) x = coord(gen);
    return flat;
}

// `count` points evenly on a circle of the given radius, as rows.
inline std::vector<std::vector<double>> circle_rows(std::size_t count, double radius) {
    std::vector<std::vector<double>> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
        points.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return points;
}

// k points evenly on a circle of diameter 1, row-major in the plane: every
// pair lies within distance 1, so each point has k - 1 neighbours at radius 1.
inline std::vector<double> circle_cloud(std::size_t k) {
    std::vector<double> flat;
    for (const auto& p : circle_rows(k, 0.5)) flat.insert(flat.end(), p.begin(), p.end());
    return flat;
}

}  // namespace vorta::testing
