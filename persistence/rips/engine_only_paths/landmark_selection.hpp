#pragma once

#include <cstdint>
#include <vector>

namespace vorta::persistence {

// Any value outside the table selects MAX_MIN.
enum class LandmarkStrategy : std::int32_t {
    MAX_MIN = 0,
    RANDOM = 1,
    GRID = 2,
    DENSITY = 3,
};

// min(n, m) distinct indices of the n points of dimension d held row-major in
// `coordinates`, in the order the strategy chose them. Empty when d, n or m is
// 0; throws std::length_error or std::invalid_argument for a buffer that does
// not hold n finite points. Every draw comes from a fixed-seed mt19937, so the
// result depends only on the input.
std::vector<std::uint64_t> select_landmarks(const std::vector<double>& coordinates, std::uint64_t d, std::uint64_t n,
                                            std::uint64_t m, LandmarkStrategy strategy);

// The strategies assume checked input and 1 <= m <= n.

// Farthest-point sampling from a drawn first point.
std::vector<std::uint64_t> select_landmarks_max_min(const std::vector<double>& coordinates, std::uint64_t d,
                                                    std::uint64_t n, std::uint64_t m);

// The first m of a seeded shuffle of 0 .. n-1.
std::vector<std::uint64_t> select_landmarks_random(std::uint64_t n, std::uint64_t m);

// The middle member of each hashed grid cell, topped up from a seeded shuffle.
std::vector<std::uint64_t> select_landmarks_grid(const std::vector<double>& coordinates, std::uint64_t d,
                                                 std::uint64_t n, std::uint64_t m);

// Draws weighted by the inverse distance to the 10th nearest neighbour.
std::vector<std::uint64_t> select_landmarks_density(const std::vector<double>& coordinates, std::uint64_t d,
                                                    std::uint64_t n, std::uint64_t m);

// Per point 1 / (r + 1e-10), r the distance to its 10th nearest finite
// neighbour (the farthest when it has fewer); 0 without any. Runs in parallel;
// the result does not depend on the thread count.
std::vector<double> landmark_density_weights(const std::vector<double>& coordinates, std::uint64_t d, std::uint64_t n);

}  // namespace vorta::persistence
