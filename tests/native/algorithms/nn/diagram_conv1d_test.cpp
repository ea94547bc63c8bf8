/*
 * Tests DiagramConv1D, a one-dimensional convolution over persistence pairs laid out as rows of
 * three values. The convolution has input and output channels, zero padding and a per-output bias,
 * and can scale each output by log(1 + death - birth). Independent references rebuild the weight
 * draw and the forward pass, and results are compared bit for bit with same_bits. The forward
 * reference accumulates over channel, then tap. Other tests pin window alignment for even kernels,
 * the per-channel mapping for kernel one, and the validation order and messages of the constructor
 * and forward. They also cover the safe magnitude boundary, float-only accumulation, and the rule
 * that equal configs give equal layers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "algorithms/nn/diagram_conv1d.hpp"
#include "tests/native/support/numeric_test_support.hpp"

using vorta::algorithms::ValueSpan;
using vorta::nn::DiagramConv1D;
using vorta::test::message_of;
using vorta::test::same_bits;

namespace {

template <typename T>
using Layer = DiagramConv1D<T>;

template <typename T>
typename Layer<T>::Config config(int in, int out, int k, bool weighting = true, int stride = 1) {
    typename Layer<T>::Config c;
    c.in_channels = in;
    c.out_channels = out;
    c.kernel_size = k;
    c.stride = stride;
    c.use_persistence_weighting = weighting;
    return c;
}

template <typename T>
ValueSpan<T> span(const std::vector<T>& v) {
    return {v.data(), v.size()};
}

// Mixes the three shape values by multiplying each by a constant and XOR-ing the results. Equal
// shapes therefore always seed the generator identically.
std::uint32_t seed_of(int in, int out, int k) {
    return (static_cast<std::uint32_t>(out) * 19349663u) ^ (static_cast<std::uint32_t>(k) * 83492791u) ^
           (static_cast<std::uint32_t>(in) * 73856093u);
}

// The weight rule written out independently: u is the 53-bit fraction
// b / 2^32 + (a >> 11) / 2^53.
template <typename T>
std::vector<T> reference_weights(int in, int out, int k) {
    std::mt19937 gen(seed_of(in, out, k));
    // q = 2 / (2 * in * k) = 1 / (in * k). For in = 1 and k = 5 that gives q = 0.2 and scale about
    // 0.447, which bounds the default weights. The float build takes the square root in float
    // after narrowing q.
    const double q = 2.0 / ((in * 2.0) * k);
    T scale;
    if constexpr (std::is_same_v<T, float>)
        scale = std::sqrt(static_cast<float>(q));
    else
        scale = std::sqrt(q);
    // Weights are laid out as (out, in, tap), read as (o * C + ch) * K + t in reference_forward.
    std::vector<T> w(static_cast<std::size_t>(in) * out * k);
    for (auto& x : w) {
        // Two draws are made per weight, a first and b second. Swapping them would change every
        // bit.
        const std::uint32_t a = static_cast<std::uint32_t>(gen());
        const std::uint32_t b = static_cast<std::uint32_t>(gen());
        // a >> 11 keeps 21 bits. Scaled by 2^-53, that part stays below 2^-32, so u stays in [0,
        // 1).
        const double u = std::ldexp(static_cast<double>(b), -32) + std::ldexp(static_cast<double>(a >> 11), -53);
        // 2u - 1 lies in [-1, 1). It is narrowed to T before the multiply, so float weights are
        // scaled in float.
        x = static_cast<T>(2.0 * u - 1.0) * scale;
    }
    return w;
}

// Straight from the definition: one accumulator per output over (channel,
// tap), zero padding, then bias and the log(1 + persistence) scale.
template <typename T>
std::vector<T> reference_forward(const Layer<T>& layer, const std::vector<T>& diagram, const std::vector<T>& features,
                                 std::size_t B, std::size_t P) {
    const auto& c = layer.config;
    const std::size_t C = c.in_channels, O = c.out_channels, K = c.kernel_size;
    // half is K / 2 rounded down. For K = 4, half is 2 and output p reads pairs p - 2 through p +
    // 1.
    const long half = static_cast<long>(K / 2);
    std::vector<T> out(B * O * P);
    for (std::size_t b = 0; b < B; ++b)
        for (std::size_t o = 0; o < O; ++o)
            for (std::size_t p = 0; p < P; ++p) {
                T sum = 0;
                for (std::size_t ch = 0; ch < C; ++ch)
                    for (std::size_t t = 0; t < K; ++t) {
                        const long pos = static_cast<long>(p) - half + static_cast<long>(t);
                        if (pos < 0 || pos >= static_cast<long>(P)) continue;
                        // The sum is kept in T, over channels then taps. This order sets the
                        // rounding that same_bits compares.
                        sum = sum + layer.weights[(o * C + ch) * K + t] * features[(b * C + ch) * P + pos];
                    }
                // The bias is added to the finished sum, not used as the sum's starting value.
                T v = layer.bias[o] + sum;
                // Persistence is death minus birth, the second value of a row minus the first. The
                // third value is never read here.
                const T pers = diagram[(b * P + p) * 3 + 1] - diagram[(b * P + p) * 3];
                // Zero or negative persistence leaves the value unscaled rather than producing a
                // log of zero or a negative scale.
                if (c.use_persistence_weighting && pers > 0) {
                    T w;
                    if constexpr (std::is_same_v<T, float>)
                        w = log1pf(pers);
                    else
                        w = std::log1p(pers);
                    v = w * v;
                }
                out[(b * O + o) * P + p] = v;
            }
    return out;
}

// Births and deaths with some pairs of zero or negative persistence.
template <typename T>
std::vector<T> random_diagram(std::size_t B, std::size_t P, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 3.0);
    std::vector<T> d(B * P * 3);
    for (std::size_t i = 0; i < B * P; ++i) {
        d[3 * i] = static_cast<T>(u(gen));
        // Every fifth pair has death equal to birth, giving zero persistence. Of the rest, every
        // seventh takes a death from [0, 0.3), usually below its birth, which gives negative
        // persistence. The remaining pairs get death = birth + [0, 3). The third value cycles
        // through 0, 1, 2.
        d[3 * i + 1] = i % 5 == 0 ? d[3 * i] : static_cast<T>(i % 7 == 0 ? u(gen) * 0.1 : d[3 * i] + u(gen));
        d[3 * i + 2] = static_cast<T>(i % 3);
    }
    return d;
}

template <typename T>
class DiagramConvTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DiagramConvTyped, ElementTypes);

TYPED_TEST(DiagramConvTyped, WeightsFollowTheRawDrawRule) {
    using T = TypeParam;
    // Pins the mixing rule itself, so a changed constant fails here and not only through the
    // weights.
    EXPECT_EQ(seed_of(1, 1, 5), 497044049u);
    const int shapes[][3] = {{1, 1, 5}, {3, 2, 4}, {2, 3, 1}, {1, 4, 7}, {5, 1, 2}};
    for (const auto& s : shapes) {
        const Layer<T> layer(config<T>(s[0], s[1], s[2]));
        EXPECT_TRUE(same_bits(layer.weights, reference_weights<T>(s[0], s[1], s[2])))
            << s[0] << " " << s[1] << " " << s[2];
        // Bias starts at zero, with one entry per output channel.
        EXPECT_EQ(layer.bias, std::vector<T>(static_cast<std::size_t>(s[1]), T(0)));
    }
}

TEST(DiagramConv, DefaultWeightsKnownValues) {
    // The default Config yields five weights. Pinning their values catches any change to the seed
    // or the draw rule.
    const Layer<float> f(Layer<float>::Config{});
    const float wf[] = {0.44525358f, -0.26184285f, 0.16971047f, -0.0067975582f, 0.26624152f};
    ASSERT_EQ(f.weights.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(f.weights[i], wf[i]) << i;

    const Layer<double> d(Layer<double>::Config{});
    const double wd[] = {0.4452535858234884, -0.2618428395122743, 0.16971046352896668, -0.006797558027850794,
                         0.2662414973260269};
    ASSERT_EQ(d.weights.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(d.weights[i], wd[i]) << i;
}

TYPED_TEST(DiagramConvTyped, ForwardMatchesDefinitionBitForBit) {
    using T = TypeParam;
    struct Case {
        int in, out, k;
        std::size_t B, P;
        bool weighting;
    };
    // The cases include a kernel longer than the sequence (k = 6, P = 1), weighting off, and a
    // longer run (P = 33).
    const Case cases[] = {
        {1, 1, 5, 1, 9, true}, {3, 2, 4, 2, 7, true},  {2, 3, 1, 3, 5, true},  {2, 2, 9, 2, 4, false},
        {1, 2, 6, 1, 1, true}, {4, 3, 3, 2, 33, true}, {1, 1, 2, 4, 3, false},
    };
    std::uint32_t seed = 7;
    for (const auto& c : cases) {
        const Layer<T> layer(config<T>(c.in, c.out, c.k, c.weighting));
        // The seed is bumped before each use, so diagram and features never share a seed.
        const auto diagram = random_diagram<T>(c.B, c.P, ++seed);
        const auto features = vorta::test::random_values<T>(c.B * c.in * c.P, ++seed);
        const auto got = layer.forward(span(diagram), span(features), c.B, c.P);
        EXPECT_TRUE(same_bits(got, reference_forward(layer, diagram, features, c.B, c.P)))
            << c.in << " " << c.out << " " << c.k << " " << c.B << " " << c.P;
        // Nothing in the layer changes between calls.
        EXPECT_TRUE(same_bits(got, layer.forward(span(diagram), span(features), c.B, c.P)));
    }
}

TEST(DiagramConv, SinglePairMeetsTheCentreTap) {
    const std::vector<float> features{1.0f};
    const std::vector<float> pair{0.0f, 1.0f, 0.0f};
    const Layer<float> weighted(Layer<float>::Config{});
    // With K = 5, half = 2, and only tap 2 reaches position 0 of a one-pair input. The output is
    // weights[2] * 1 + bias 0, scaled by log1p(1 - 0).
    const auto out = weighted.forward(span(pair), span(features), 1, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same_bits(out[0], weighted.weights[2] * log1pf(1.0f)));
    EXPECT_FLOAT_EQ(out[0], 0.11763433f);

    const Layer<float> plain(config<float>(1, 1, 5, false));
    EXPECT_TRUE(same_bits(plain.forward(span(pair), span(features), 1, 1)[0], weighted.weights[2]));
    EXPECT_FLOAT_EQ(weighted.weights[2], 0.16971047f);

    // Zero or negative persistence leaves the output unscaled.
    for (float birth : {1.0f, 2.0f}) {
        const std::vector<float> flat{birth, 1.0f, 0.0f};
        EXPECT_TRUE(same_bits(weighted.forward(span(flat), span(features), 1, 1)[0], weighted.weights[2]));
    }
}

TEST(DiagramConv, WindowReachesOneFurtherLeftForEvenKernels) {
    // A one-hot feature at pair 3 shows which taps each output position reads.
    const std::size_t P = 7;
    std::vector<double> features(P, 0.0);
    features[3] = 1.0;
    const std::vector<double> diagram(P * 3, 0.0);
    for (int k : {4, 5, 1}) {
        const Layer<double> layer(config<double>(1, 1, k, false));
        const auto out = layer.forward(span(diagram), span(features), 1, P);
        const long half = k / 2;
        for (long p = 0; p < static_cast<long>(P); ++p) {
            // Output p reads pair p - half + t, so it meets pair 3 at tap t = 3 - p + half. For k
            // = 4, outputs 2 to 5 are non-zero, and output 5 uses tap 0.
            const long t = 3 - p + half;  // tap of output p that meets pair 3
            const double want = (t >= 0 && t < k) ? layer.weights[t] : 0.0;
            EXPECT_EQ(out[p], want) << "k " << k << " p " << p;
        }
    }
}

TEST(DiagramConv, KernelOneMapsChannelsPerPair) {
    // With K = 1 there is no neighbourhood, so each output is a channel mix of one pair. The
    // weight index collapses to o * 3 + c.
    const Layer<double> layer(config<double>(3, 2, 1, false));
    const std::size_t P = 4;
    const auto features = vorta::test::random_values<double>(3 * P, 11);
    const std::vector<double> diagram(P * 3, 0.0);
    const auto out = layer.forward(span(diagram), span(features), 1, P);
    for (std::size_t o = 0; o < 2; ++o)
        for (std::size_t p = 0; p < P; ++p) {
            double sum = 0;
            // The sum starts at zero and runs over channels in order, so exact equality is
            // expected.
            for (std::size_t c = 0; c < 3; ++c) sum = sum + layer.weights[o * 3 + c] * features[c * P + p];
            EXPECT_EQ(out[o * P + p], sum);
        }
}

TYPED_TEST(DiagramConvTyped, ConstructorRefusesBadShapes) {
    using T = TypeParam;
    const std::string positive = "DiagramConv1D::DiagramConv1D: channels and kernel_size must be positive";
    // A zero or negative value in any of the three shape fields gives the same invalid_argument
    // message.
    for (const auto& s : {std::array<int, 3>{0, 1, 5}, {1, -1, 5}, {1, 1, 0}, {-4, -4, -4}})
        EXPECT_EQ(message_of<std::invalid_argument>([&] { Layer<T> l(config<T>(s[0], s[1], s[2])); }), positive);

    const std::string overflow = "DiagramConv1D::DiagramConv1D: kernel size overflows";
    const int big = std::numeric_limits<std::int32_t>::max();
    // Beyond 64 bits, and within 64 bits but past the element limit of a vector of T.
    EXPECT_EQ(message_of<std::length_error>([&] { Layer<T> l(config<T>(big, big, big)); }), overflow);
    EXPECT_EQ(message_of<std::length_error>([&] { Layer<T> l(config<T>(big, big, 2)); }), overflow);

    // stride is carried but never consulted.
    const std::vector<T> diagram = random_diagram<T>(1, 6, 3);
    const auto features = vorta::test::random_values<T>(12, 4);
    const Layer<T> reference(config<T>(2, 2, 3));
    // Zero, negative and large strides are all accepted, kept in config, and give output identical
    // to a stride-1 layer.
    for (int stride : {0, -3, 7}) {
        const Layer<T> layer(config<T>(2, 2, 3, true, stride));
        EXPECT_EQ(layer.config.stride, stride);
        EXPECT_TRUE(same_bits(layer.forward(span(diagram), span(features), 1, 6),
                              reference.forward(span(diagram), span(features), 1, 6)));
    }
}

TYPED_TEST(DiagramConvTyped, ForwardChecksInOrder) {
    using T = TypeParam;
    // The layer has in = 2 and out = 1, so a pair count of 2 needs 1 * 2 * 3 = 6 diagram values
    // and 1 * 2 * 2 = 4 feature values.
    const Layer<T> layer(config<T>(2, 1, 3));
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // Just past and just inside the safe magnitude of T.
    const T unsafe = std::is_same_v<T, float> ? T(5e18) : T(3.4e153);
    const T safe = std::is_same_v<T, float> ? T(4e18) : T(3.3e153);
    const std::vector<T> none;
    const std::vector<T> good_diagram = random_diagram<T>(1, 2, 5);
    const std::vector<T> good_features(4, T(1));
    auto with = [](std::vector<T> v, std::size_t i, T x) {
        v[i] = x;
        return v;
    };
    struct Case {
        std::vector<T> diagram, features;
        std::uint64_t B, P;
        bool length_error;
        std::string message;
    };
    const std::uint64_t huge = std::uint64_t{1} << 62;
    // Each case breaks one check while passing every earlier one, which pins the order. The order
    // is: diagram shape overflow, diagram size, diagram values, feature size, pair count range,
    // then feature values. Later checks still fail in some cases, such as features of size 3
    // alongside a bad diagram, to prove the earlier message wins.
    const Case cases[] = {
        {none, none, huge, 4, true, "diagram shape size overflows"},
        {std::vector<T>(5, T(0)), std::vector<T>(3), 1, 2, false, "diagram size mismatch; expected 6, got 5"},
        {with(good_diagram, 5, nan), std::vector<T>(3), 1, 2, false, "diagram contains non-finite or unsafe values"},
        {with(good_diagram, 0, unsafe), good_features, 1, 2, false, "diagram contains non-finite or unsafe values"},
        {good_diagram, std::vector<T>(3), 1, 2, false, "feature size mismatch; expected 4, got 3"},
        {none, none, 0, std::uint64_t{1} << 31, true, "n_pairs exceeds index range"},
        {good_diagram, with(good_features, 3, nan), 1, 2, false, "features contains non-finite or unsafe values"},
        {good_diagram, with(good_features, 0, -std::numeric_limits<T>::infinity()), 1, 2, false,
         "features contains non-finite or unsafe values"},
        {good_diagram, with(good_features, 1, unsafe), 1, 2, false, "features contains non-finite or unsafe values"},
    };
    for (const auto& c : cases) {
        auto call = [&] { layer.forward(span(c.diagram), span(c.features), c.B, c.P); };
        const std::string got =
            c.length_error ? message_of<std::length_error>(call) : message_of<std::invalid_argument>(call);
        EXPECT_EQ(got, "DiagramConv1D::forward: " + c.message);
    }

    // Below the limit passes, and an empty batch gives an empty output.
    EXPECT_EQ(layer.forward(span(good_diagram), span(with(good_features, 1, safe)), 1, 2).size(), 2u);
    // B = 0 makes both expected sizes zero, so empty spans pass and the output is empty.
    EXPECT_TRUE(layer.forward(span(none), span(none), 0, 5).empty());
    // conv1d guards its own output size even when called directly, outside forward.
    EXPECT_EQ(message_of<std::length_error>([&] { layer.conv1d(span(none), huge, huge); }),
              "DiagramConv1D::conv1d: output size overflows");
}

TYPED_TEST(DiagramConvTyped, SafeMagnitudeBoundary) {
    using T = TypeParam;
    const double limit = std::is_same_v<T, float> ? 4.6116858809884324e18 : 3.351951982485649e153;
    T inside = static_cast<T>(limit);
    // The limit is a double. Narrowing to T may round up past it, so inside steps down once to
    // stay at or below the limit.
    if (static_cast<double>(inside) > limit) inside = std::nextafter(inside, T(0));
    // outside is the next representable T above inside, so the test sits exactly on the boundary.
    const T outside = std::nextafter(inside, std::numeric_limits<T>::infinity());
    const Layer<T> layer(config<T>(1, 1, 3, false));
    const std::vector<T> pair{T(0), T(1), T(0)};
    for (T sign : {T(1), T(-1)}) {
        const std::vector<T> ok{sign * inside};
        EXPECT_EQ(layer.forward(span(pair), span(ok), 1, 1).size(), 1u);
        const std::vector<T> bad{sign * outside};
        EXPECT_EQ(message_of<std::invalid_argument>([&] { layer.forward(span(pair), span(bad), 1, 1); }),
                  "DiagramConv1D::forward: features contains non-finite or unsafe values");
        // The row's third value is never used in the arithmetic, yet it is held to the same
        // magnitude rule.
        const std::vector<T> bad_pair{T(0), T(1), sign * outside};  // the unused third value is checked too
        EXPECT_EQ(message_of<std::invalid_argument>([&] { layer.forward(span(bad_pair), span(ok), 1, 1); }),
                  "DiagramConv1D::forward: diagram contains non-finite or unsafe values");
    }
}

TEST(DiagramConv, FloatComputesInFloat) {
    // Many small terms: float accumulation rounds differently from a double sum
    // narrowed at the end, and the float layer must show float's rounding.
    const int C = 64;
    // Sixty-four channels times five taps gives up to 320 terms per output, enough for float and
    // double accumulation to round apart.
    const Layer<float> f(config<float>(C, 1, 5, false));
    const std::size_t P = 16;
    const auto features = vorta::test::random_values<float>(C * P, 21);
    const std::vector<float> diagram(P * 3, 0.0f);
    const auto got = f.forward(span(diagram), span(features), 1, P);
    const auto want = reference_forward(f, diagram, features, 1, P);
    EXPECT_TRUE(same_bits(got, want));
    int differs = 0;
    for (std::size_t p = 0; p < P; ++p) {
        double wide = 0;
        for (int c = 0; c < C; ++c)
            for (int t = 0; t < 5; ++t) {
                const long pos = static_cast<long>(p) - 2 + t;
                if (pos >= 0 && pos < static_cast<long>(P))
                    wide += static_cast<double>(f.weights[c * 5 + t]) * features[c * P + pos];
            }
        differs += static_cast<float>(wide) != got[p];
    }
    // At least one of the 16 outputs must differ from the double-then-narrowed sum. That rules out
    // an implementation that accumulates wider.
    EXPECT_GT(differs, 0);
}

TEST(DiagramConv, EqualConfigsGiveEqualLayers) {
    const auto c = config<float>(3, 4, 6);
    const Layer<float> a(c), b(c);
    EXPECT_TRUE(same_bits(a.weights, b.weights));
    const auto diagram = random_diagram<float>(2, 10, 9);
    const auto features = vorta::test::random_values<float>(2 * 3 * 10, 10);
    EXPECT_TRUE(
        same_bits(a.forward(span(diagram), span(features), 2, 10), b.forward(span(diagram), span(features), 2, 10)));
    // output_length returns its input for every count, including zero and the largest uint64, so
    // padding keeps the length.
    for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40, ~std::uint64_t{0}})
        EXPECT_EQ(Layer<float>::output_length(n), n);
}

}  // namespace
