#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/distance/distance_tiles.hpp"
#include "algorithms/distance/matrix_buffer.hpp"
#include "algorithms/result_storage.hpp"
#include "algorithms/value_span.hpp"

namespace vorta::algorithms {

// Full n x n matrices of one point set and n_a x n_b matrices between two sets,
// row-major, under one of four metrics. Every cell of a returned matrix is
// written by exactly one loop iteration.
template <typename T>
class DistanceMatrixComputer {
public:
    struct Config {
        enum class Metric : std::uint8_t { EUCLIDEAN = 0, MANHATTAN = 1, COSINE = 2, CHEBYSHEV = 3 };

        Metric metric = Metric::EUCLIDEAN;
        bool use_simd = true;         // Euclidean compute: kernel path; false allows the blocked path
        bool use_openmp = true;       // whether a large enough loop may run on the team
        std::size_t block_size = 64;  // tile edge of the blocked path; 0 disables it
    };

    Config config;

    DistanceMatrixComputer() = default;
    explicit DistanceMatrixComputer(const Config& c) : config(c) {}

    MatrixBuffer<T> compute(ValueSpan<T> points, std::size_t n_points, std::size_t dim) const;
    MatrixBuffer<T> compute_pairwise(ValueSpan<T> set_a, std::size_t n_a, ValueSpan<T> set_b, std::size_t n_b,
                                     std::size_t dim) const;

    // The same matrices written into storage of the caller's, asked for once
    // the checks have passed.
    void compute(ValueSpan<T> points, std::size_t n_points, std::size_t dim, ResultStorage<T>& out) const;
    void compute_pairwise(ValueSpan<T> set_a, std::size_t n_a, ValueSpan<T> set_b, std::size_t n_b, std::size_t dim,
                          ResultStorage<T>& out) const;

private:
    // The kernel paths (Euclidean, chunked Manhattan): the upper triangle through the tiles.
    void compute_tiled(ValueSpan<T> points, std::size_t n, std::size_t dim, TileSum kind, ResultStorage<T>& out) const;
    void compute_blocked_euclidean(ValueSpan<T> points, std::size_t n, std::size_t dim, std::size_t block,
                                   ResultStorage<T>& out) const;
    void compute_generic(ValueSpan<T> points, std::size_t n, std::size_t dim, ResultStorage<T>& out) const;
};

extern template class DistanceMatrixComputer<float>;
extern template class DistanceMatrixComputer<double>;

}  // namespace vorta::algorithms
