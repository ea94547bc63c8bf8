#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "persistence/rips/rips_engine_config.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// How compute_distance_rows builds its matrix: row chunks (`parallel`) split
// into `chunks` blocks, else cache tiles of the default size.
struct DistanceRowsOptions {
    bool parallel = false;
    std::int32_t chunks = 1;
};

// The dense path's choice for n points of dimension d: row chunks once the
// coordinates and the matrix take 32 MiB, two of them only on machines with
// more than 16 hardware threads.
DistanceRowsOptions dense_distance_rows_options(std::size_t n, std::size_t d);

// Row i holds the distances from point i to every point; input as
// check_matrix_input accepts it.
void compute_distance_rows(const std::vector<double>& points, std::size_t d, std::size_t n,
                           std::vector<std::vector<double>>& rows, const DistanceRowsOptions& options);

// Ascending, symmetric neighbour lists of every pair at a finite distance of
// at most max_radius, with the length of each listed edge beside it.
void radius_graph_from_rows(const std::vector<std::vector<double>>& rows, double max_radius,
                            std::vector<std::vector<std::int32_t>>& adjacency,
                            std::vector<std::vector<double>>& lengths);

// Vietoris–Rips persistence of 1024 to 10000 points through the full distance
// matrix, a parallel clique expansion and the exact engine; smaller inputs go
// to the small-input path, larger ones back to the dispatcher. Pairs ordered
// by (dimension, birth, death). Input is checked by check_bounded_rips_input.
std::vector<PersistencePair> compute_rips_dense(std::span<const double> points, std::size_t d,
                                                const PersistenceEngineConfig& config);
// The same for input that passed check_bounded_rips_input.
std::vector<PersistencePair> rips_dense_path(const CheckedRipsInput& input);

}  // namespace vorta::persistence
