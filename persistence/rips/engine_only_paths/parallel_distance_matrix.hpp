#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorta::persistence {

// Throws unless the buffer holds exactly n points that check_rips_points
// accepts and the n x n matrix can be addressed.
void check_matrix_input(const std::vector<double>& points, std::size_t d, std::size_t n);

// Full symmetric Euclidean distance matrix (n x n, row-major, zero diagonal),
// rows split into `chunks` contiguous blocks under a static schedule; a count
// below 1 counts as 1. Input is checked by check_matrix_input.
std::vector<double> compute_distance_matrix_chunked(const std::vector<double>& points, std::size_t d, std::size_t n,
                                                    std::int32_t chunks);

std::size_t default_distance_tile();

// The same matrix, walked in square tiles of `tile` rows and columns, one row
// tile per dynamically scheduled chunk; 0 means default_distance_tile().
// Bit-identical to the chunked variant. Input is checked by check_matrix_input.
std::vector<double> compute_distance_matrix_tiled(const std::vector<double>& points, std::size_t d, std::size_t n,
                                                  std::size_t tile);

}  // namespace vorta::persistence
