/*
 * Runs a fixed-weight 1-D convolution over per-pair features of a batch of persistence diagrams.
 * The constructor checks the sizes, allocates the weights and a zero bias, and fills the weights
 * from a seed taken from the channel and kernel counts. forward checks the diagram and feature
 * sizes and their magnitudes, and has conv1d write the raw convolution into the caller's storage.
 * It then adds the bias and, when enabled, scales each pair's outputs by log1p(death - birth).
 * conv1d zero-pads both ends, so each pair keeps one output position centred on the middle tap.
 */
#include "algorithms/nn/diagram_conv1d.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace vorta::nn {

namespace {

using algorithms::ValueSpan;

constexpr const char* kConstructor = "DiagramConv1D::DiagramConv1D";
constexpr const char* kForward = "DiagramConv1D::forward";
constexpr const char* kConv1d = "DiagramConv1D::conv1d";

template <typename T>
struct ConvTraits;

template <>
struct ConvTraits<float> {
    // This caps the element counts of the weights and the output; the constructor and conv1d throw
    // length_error above it.
    static constexpr std::uint64_t max_elements = (std::uint64_t{1} << 62) - 1;
    static float log1p(float x) { return std::log1p(x); }
    // For float, q is narrowed first and the root is taken in float; for double, everything stays
    // in double.
    static float weight_scale(double q) { return std::sqrt(static_cast<float>(q)); }
    static float weight(double v, float scale) { return static_cast<float>(v) * scale; }
};

template <>
struct ConvTraits<double> {
    static constexpr std::uint64_t max_elements = (std::uint64_t{1} << 61) - 1;
    static double log1p(double x) { return std::log1p(x); }
    static double weight_scale(double q) { return std::sqrt(q); }
    static double weight(double v, double scale) { return v * scale; }
};

// Largest magnitude accepted in any input: products and differences of such
// values stay finite in T.
template <typename T>
const double safe_magnitude = std::sqrt(static_cast<double>(std::numeric_limits<T>::max())) * 0.25;

[[noreturn]] void throw_invalid_argument(const char* context, const std::string& message) {
    throw std::invalid_argument(std::string(context) + ": " + message);
}

[[noreturn]] void throw_length_error(const char* context, const std::string& message) {
    throw std::length_error(std::string(context) + ": " + message);
}

// Product of the factors from left to right; false once a step would leave
// 64 bits or the total passes `limit`.
bool checked_product(std::initializer_list<std::uint64_t> factors, std::uint64_t limit, std::uint64_t& product) {
    // Example: factors {2, 3, 4} with limit 20 write product 24 and return false. A zero factor
    // gives 0 and can never overflow, however large the later factors are.
    std::uint64_t running = 1;
    for (std::uint64_t f : factors) {
        if (f != 0 && running > std::numeric_limits<std::uint64_t>::max() / f) return false;
        running *= f;
    }
    product = running;
    return running <= limit;
}

// This is used where only 64-bit overflow matters: any product that fits also passes running <=
// limit.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

template <typename T>
void check_safe_values(ValueSpan<T> values, const char* context, const char* name) {
    // For float this is sqrt(3.4e38) / 4, about 4.6e18, so a product of two accepted values stays
    // below the float maximum.
    const double limit = safe_magnitude<T>;
    for (std::size_t i = 0; i < values.size; ++i) {
        // NaN fails the comparison as well.
        if (!(std::fabs(static_cast<double>(values.data[i])) <= limit))
            throw_invalid_argument(context, std::string(name) + " contains non-finite or unsafe values");
    }
}

template <typename T>
void check_diagram(ValueSpan<T> diagram, std::uint64_t batch_size, std::uint64_t n_pairs, const char* context) {
    std::uint64_t expected = 0;
    // Each pair holds three values, so B = 2 and P = 5 expect 30. The size is matched before any
    // value is read, so check_safe_values stays inside the span.
    if (!checked_product({batch_size, n_pairs, 3}, kNoLimit, expected))
        throw_length_error(context, "diagram shape size overflows");
    if (expected != diagram.size)
        throw_invalid_argument(context, "diagram size mismatch; expected " + std::to_string(expected) + ", got " +
                                            std::to_string(static_cast<std::uint64_t>(diagram.size)));
    check_safe_values(diagram, context, "diagram");
}

template <typename T>
std::uint32_t weight_seed(const typename DiagramConv1D<T>::Config& c) {
    // The three counts are mixed by wrapping multiplications, so equal configs give equal weights.
    // stride and use_persistence_weighting do not change the seed.
    return (static_cast<std::uint32_t>(c.out_channels) * 19349663u) ^
           (static_cast<std::uint32_t>(c.kernel_size) * 83492791u) ^
           (static_cast<std::uint32_t>(c.in_channels) * 73856093u);
}

}  // namespace

template <typename T>
DiagramConv1D<T>::DiagramConv1D(const Config& c) : config(c) {
    using Traits = ConvTraits<T>;
    // Requiring positive sizes makes the later casts of these counts to unsigned exact.
    if (c.in_channels <= 0 || c.out_channels <= 0 || c.kernel_size <= 0)
        throw_invalid_argument(kConstructor, "channels and kernel_size must be positive");
    std::uint64_t count = 0;
    if (!checked_product({static_cast<std::uint64_t>(c.out_channels), static_cast<std::uint64_t>(c.in_channels),
                          static_cast<std::uint64_t>(c.kernel_size)},
                         Traits::max_elements, count))
        throw_length_error(kConstructor, "kernel size overflows");
    weights.assign(count, T(0));
    bias.assign(static_cast<std::size_t>(c.out_channels), T(0));

    // q = 1 / (in_channels * kernel_size), computed in double so the product cannot overflow
    // int32. For example, 4 channels and 5 taps give q = 0.05 and a scale of about 0.224.
    const double q = 2.0 / ((c.in_channels * 2.0) * c.kernel_size);
    const T scale = Traits::weight_scale(q);

    // Only raw engine outputs are used, two per weight, so the weights are
    // the same with every conforming engine.
    std::mt19937 engine(weight_seed<T>(c));
    for (T& w : weights) {
        const std::uint64_t a = engine();
        const std::uint64_t b = engine();
        // This puts the 32 bits of b above the top 21 bits of a to form a 53-bit integer. u is
        // then a multiple of 2^-53 in [0, 1), and each weight lies in [-scale, scale).
        const std::uint64_t k = (b << 21) + (a >> 11);
        const double u = static_cast<double>(k) * 0x1p-53;
        const double v = 2.0 * u - 1.0;
        w = Traits::weight(v, scale);
    }
}

template <typename T>
std::vector<T> DiagramConv1D<T>::forward(ValueSpan<T> diagram, ValueSpan<T> features, std::uint64_t batch_size,
                                         std::uint64_t n_pairs) const {
    std::vector<T> out;
    // The vector overload only hands `out` to the storage overload as its destination.
    algorithms::ContainerStorage<std::vector<T>> storage(out);
    forward(diagram, features, batch_size, n_pairs, storage);
    return out;
}

template <typename T>
void DiagramConv1D<T>::forward(ValueSpan<T> diagram, ValueSpan<T> features, std::uint64_t batch_size,
                               std::uint64_t n_pairs, algorithms::ResultStorage<T>& storage) const {
    // The diagram is checked first, so a bad diagram is reported before a bad feature array.
    check_diagram(diagram, batch_size, n_pairs, kForward);

    std::uint64_t expected = 0;
    if (!checked_product({batch_size, n_pairs, static_cast<std::uint64_t>(config.in_channels)}, kNoLimit, expected))
        throw_length_error(kForward, "feature shape size overflows");
    if (expected != features.size)
        throw_invalid_argument(kForward, "feature size mismatch; expected " + std::to_string(expected) + ", got " +
                                             std::to_string(static_cast<std::uint64_t>(features.size)));
    // The int32 bound keeps the signed pair and shift values that conv1d derives from n_pairs well
    // inside int64.
    if (n_pairs > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw_length_error(kForward, "n_pairs exceeds index range");
    check_safe_values(features, kForward, "features");

    // output_length is n_pairs, so out holds batch_size x out_channels x n_pairs values, laid out
    // like the features.
    T* const out = conv1d(features, batch_size, n_pairs, storage);
    if (batch_size == 0 || n_pairs == 0 || config.out_channels <= 0) return;  // no position to add a bias to or scale

    const std::uint64_t out_channels = static_cast<std::uint64_t>(config.out_channels);
    for (std::uint64_t b = 0; b < batch_size; ++b) {
        for (std::uint64_t o = 0; o < out_channels; ++o) {
            // The bias goes in before the persistence scale, so it is scaled too. Example: bias
            // 0.5, raw 1.0 and persistence e - 1 give (0.5 + 1.0) * log1p(e - 1) = 1.5.
            T* row = out + (b * out_channels + o) * n_pairs;
            for (std::uint64_t p = 0; p < n_pairs; ++p) row[p] = bias[o] + row[p];
        }
    }

    if (config.use_persistence_weighting) {
        for (std::uint64_t b = 0; b < batch_size; ++b) {
            for (std::uint64_t p = 0; p < n_pairs; ++p) {
                const T* pair = diagram.data + (b * n_pairs + p) * 3;
                const T persistence = pair[1] - pair[0];
                // A pair whose death does not exceed its birth keeps weight 1. Without this skip,
                // persistence in (-1, 0) would flip signs through a negative log1p, and -1 or
                // below would give -inf or NaN.
                if (!(persistence > T(0))) continue;
                const T w = ConvTraits<T>::log1p(persistence);
                for (std::uint64_t o = 0; o < out_channels; ++o) {
                    T& value = out[(b * out_channels + o) * n_pairs + p];
                    value = w * value;
                }
            }
        }
    }
}

template <typename T>
std::vector<T> DiagramConv1D<T>::conv1d(ValueSpan<T> features, std::uint64_t batch_size, std::uint64_t n_pairs) const {
    std::vector<T> out;
    algorithms::ContainerStorage<std::vector<T>> storage(out);
    conv1d(features, batch_size, n_pairs, storage);
    return out;
}

template <typename T>
T* DiagramConv1D<T>::conv1d(ValueSpan<T> features, std::uint64_t batch_size, std::uint64_t n_pairs,
                            algorithms::ResultStorage<T>& storage) const {
    const std::uint64_t in_channels = static_cast<std::uint64_t>(config.in_channels);
    const std::uint64_t out_channels = static_cast<std::uint64_t>(config.out_channels);
    const std::uint64_t taps = static_cast<std::uint64_t>(config.kernel_size);

    const std::uint64_t positions = output_length(n_pairs);
    std::uint64_t size = 0;
    // The output count is held to max_elements before anything is allocated.
    if (!checked_product({batch_size, out_channels, positions}, ConvTraits<T>::max_elements, size))
        throw_length_error(kConv1d, "output size overflows");
    T* const out = storage.allocate(static_cast<std::size_t>(size));
    if (size == 0) return out;  // the loops below would visit every batch entry for nothing
    // Zeroing is required because every output is built by accumulation. Taps that reach past
    // either end add nothing, which acts as zero padding.
    std::fill(out, out + size, T(0));

    // Each output keeps one accumulator that takes its terms in (channel, tap)
    // order; sweeping a whole output row per tap does the same additions in
    // the same order for every position, only more positions at a time.
    const std::int64_t pairs = static_cast<std::int64_t>(n_pairs);
    // half centres the kernel. With 5 taps the shifts run -2..2; with 4 taps they run -2..1, so an
    // even kernel reaches further toward earlier pairs.
    const std::int64_t half = static_cast<std::int64_t>(taps / 2);
    // Only taps whose shift stays below the pair count reach a pair; the others
    // add nothing, so they are not visited.
    const std::uint64_t first_tap = static_cast<std::uint64_t>(std::max<std::int64_t>(0, half - pairs + 1));
    const std::uint64_t end_tap = std::min<std::uint64_t>(taps, static_cast<std::uint64_t>(half + pairs));
    for (std::uint64_t b = 0; b < batch_size; ++b) {
        for (std::uint64_t o = 0; o < out_channels; ++o) {
            // sum is row (b, o) of the output, and w points at the kernel_size weights of (o, c).
            T* sum = out + (b * out_channels + o) * positions;
            for (std::uint64_t c = 0; c < in_channels; ++c) {
                const T* row = features.data + (b * in_channels + c) * n_pairs;
                const T* w = weights.data() + (o * in_channels + c) * taps;
                for (std::uint64_t t = first_tap; t < end_tap; ++t) {
                    // Output p reads pair p + shift; positions outside the pairs add nothing.
                    const std::int64_t shift = static_cast<std::int64_t>(t) - half;
                    // Example with 5 pairs: shift -1 runs p over 1..4, reading pairs 0..3; shift 2
                    // runs p over 0..2, reading pairs 2..4.
                    const std::int64_t first = shift < 0 ? -shift : 0;
                    const std::int64_t last = shift > 0 ? pairs - shift : pairs;
                    const T weight = w[t];
                    for (std::int64_t p = first; p < last; ++p) sum[p] = sum[p] + weight * row[p + shift];
                }
            }
        }
    }
    return out;
}

template class DiagramConv1D<float>;
template class DiagramConv1D<double>;

}  // namespace vorta::nn
