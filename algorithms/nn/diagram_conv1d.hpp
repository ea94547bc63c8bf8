#pragma once

#include <cstdint>
#include <vector>

#include "algorithms/result_storage.hpp"
#include "algorithms/value_span.hpp"

namespace vorta::nn {

// One-dimensional convolution along the pair axis of a batch of persistence
// diagrams, with fixed weights drawn at construction, a per-channel bias and
// an optional log(1 + persistence) scale per pair.
//
// Layouts (row-major): diagram B x P x 3 (birth, death, one unused value),
// features B x in_channels x P, output B x out_channels x P.
template <typename T>
class DiagramConv1D {
public:
    struct Config {
        std::int32_t in_channels = 1;
        std::int32_t out_channels = 1;
        std::int32_t kernel_size = 5;
        std::int32_t stride = 1;  // kept for callers; the output has one position per pair
        bool use_persistence_weighting = true;
    };

    Config config;
    std::vector<T> weights;  // weight(o, c, t) at (o * in_channels + c) * kernel_size + t
    std::vector<T> bias;     // one per output channel

    explicit DiagramConv1D(const Config& c);

    std::vector<T> forward(algorithms::ValueSpan<T> diagram, algorithms::ValueSpan<T> features,
                           std::uint64_t batch_size, std::uint64_t n_pairs) const;
    // The same, written into memory the caller provides (batch_size rows).
    void forward(algorithms::ValueSpan<T> diagram, algorithms::ValueSpan<T> features, std::uint64_t batch_size,
                 std::uint64_t n_pairs, algorithms::ResultStorage<T>& storage) const;

    // The bare convolution; forward calls it once its inputs are checked.
    std::vector<T> conv1d(algorithms::ValueSpan<T> features, std::uint64_t batch_size, std::uint64_t n_pairs) const;
    // Returns the storage's memory, batch_size x out_channels x output_length(n_pairs) values.
    T* conv1d(algorithms::ValueSpan<T> features, std::uint64_t batch_size, std::uint64_t n_pairs,
              algorithms::ResultStorage<T>& storage) const;

    static std::uint64_t output_length(std::uint64_t n_pairs) { return n_pairs; }
};

extern template class DiagramConv1D<float>;
extern template class DiagramConv1D<double>;

}  // namespace vorta::nn
