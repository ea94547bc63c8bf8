#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorta::persistence {

// True when d > 0, n > 0, d * n does not overflow and equals the buffer's
// length, and every coordinate is finite with |x| <= 0.25 * sqrt(DBL_MAX / d),
// which keeps every sum of squared differences below DBL_MAX / 4.
bool validate_point_buffer(const std::vector<double>& points, std::size_t d, std::size_t n);

// Full symmetric Euclidean distance matrix (n x n, row-major, zero diagonal),
// rows split into `chunks` contiguous blocks under a static schedule; a count
// below 1 counts as 1. Empty when the input is rejected.
std::vector<double> compute_distance_matrix_chunked(const std::vector<double>& points, std::size_t d, std::size_t n,
                                                    std::int32_t chunks);

std::size_t default_distance_tile();

// The same matrix, walked in square tiles of `tile` rows and columns, one row
// tile per dynamically scheduled chunk; 0 means default_distance_tile().
// Bit-identical to the chunked variant. Empty when the input is rejected.
std::vector<double> compute_distance_matrix_tiled(const std::vector<double>& points, std::size_t d, std::size_t n,
                                                  std::size_t tile);

// Fills `out` with the tiled matrix; clears it when n is 0, n * n is out of
// range or the buffer does not hold n points of dimension d. Coordinates are
// not checked here: the caller has done that.
void fill_distance_matrix_tiled(const std::vector<double>& points, std::size_t d, std::size_t n,
                                std::vector<double>& out, std::size_t tile);

}  // namespace vorta::persistence
