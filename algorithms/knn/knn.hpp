#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/value_span.hpp"

namespace vorta::algorithms {

// Exhaustive k-nearest-neighbour search. Neighbours are ranked by
// (distance, index), so ties keep the smallest indices, listed ascending.
template <typename T>
class KNNComputer {
public:
    struct Config {
        enum class Algorithm : std::uint8_t { BRUTE_FORCE = 0 };
        enum class Metric : std::uint8_t { EUCLIDEAN = 0, MANHATTAN = 1, COSINE = 2 };

        std::size_t k = 5;
        Algorithm algorithm = Algorithm::BRUTE_FORCE;
        Metric metric = Metric::EUCLIDEAN;
        bool use_openmp = true;
        std::int32_t reserved0 = 16;
        std::int32_t reserved1 = 200;
        std::int32_t reserved2 = 100;
        std::uint64_t reserved3 = 42;
    };

    struct Result {
        std::vector<T> distances;          // n_points x k, row-major, rows ascending
        std::vector<std::size_t> indices;  // same layout
        std::size_t n_points = 0;
        std::size_t k = 0;
    };

    // Where a call writes its neighbour lists: rows x k cells of each, row-major.
    struct Cells {
        T* distances = nullptr;
        std::size_t* indices = nullptr;
    };

    // Asked once per call, on the calling thread, after the checks have passed
    // and before the search starts; the search writes every cell.
    class Storage {
    public:
        virtual Cells allocate(std::size_t rows, std::size_t k) = 0;

    protected:
        ~Storage() = default;
    };

    Config config;

    KNNComputer() = default;
    explicit KNNComputer(const Config& c) : config(c) {}

    // Neighbours of every point among the other points of the same set.
    Result compute(ValueSpan<T> points, std::size_t n_points, std::size_t dim) const;
    // Neighbours of every query among all reference points.
    Result compute_query(ValueSpan<T> reference, std::size_t n_ref, ValueSpan<T> queries, std::size_t n_query,
                         std::size_t dim) const;

    // The same searches written into storage of the caller's.
    void compute(ValueSpan<T> points, std::size_t n_points, std::size_t dim, Storage& out) const;
    void compute_query(ValueSpan<T> reference, std::size_t n_ref, ValueSpan<T> queries, std::size_t n_query,
                       std::size_t dim, Storage& out) const;

private:
    void compute_all(ValueSpan<T> points, std::size_t n, std::size_t dim, Storage& out) const;
};

extern template class KNNComputer<float>;
extern template class KNNComputer<double>;

}  // namespace vorta::algorithms
