#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// k points evenly on a circle of diameter 1, row-major in the plane: every
// pair lies within distance 1, so each point has k - 1 neighbours at radius 1.
inline std::vector<double> circle_cloud(std::size_t k) {
    std::vector<double> pts;
    for (std::size_t i = 0; i < k; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(k);
        pts.push_back(0.5 * std::cos(a));
        pts.push_back(0.5 * std::sin(a));
    }
    return pts;
}
