#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/key_codecs.hpp"
#include "tests/native/support/simplex_keys_by_hand.hpp"

using namespace vorta::persistence;
using vorta::testing::packed_key;
using vorta::testing::packed_key_value;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(FiltrationKey, PackingAndOrder) {
    const NarrowKeyCodec key32(32);
    EXPECT_EQ(key32.encode(0.0, 5) >> 32, 0x7fffffffu);
    EXPECT_EQ(key32.encode(0.0, 5) & 0xffffffffu, 5u);
    EXPECT_EQ(key32.encode(1.0, 5) >> 32, 0x7fffffffu - 1000000u);
    EXPECT_EQ(key32.decode(key32.encode(0.0, 5)), 0.0);
    EXPECT_EQ(key32.decode(key32.encode(1.0, 5)), 1000000 * 1e-6);
    // Equal rounded filtrations: the key orders by index alone.
    EXPECT_GT(key32.encode(0.3000001, 9), key32.encode(0.2999999, 8));

    // Narrow and wide keys agree in order and decoded value inside the narrow range.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> filtration(0.0, 2147.0);
    std::uniform_int_distribution<std::uint32_t> index(0, 40);
    for (int i = 0; i < 2000; ++i) {
        const double fa = i % 3 == 0 ? std::round(filtration(rng)) : filtration(rng);
        const double fb = i % 5 == 0 ? fa : filtration(rng);
        const auto ia = index(rng);
        const auto ib = index(rng);
        const auto na = key32.encode(fa, ia), nb = key32.encode(fb, ib);
        const auto wa = WideKeyCodec::encode(fa, ia), wb = WideKeyCodec::encode(fb, ib);
        EXPECT_EQ(na < nb, wa < wb);
        EXPECT_EQ(na == nb, wa == wb);
        EXPECT_EQ(key32.decode(na), WideKeyCodec::decode(wa));
        EXPECT_EQ(na, packed_key(fa, ia));
        EXPECT_EQ(key32.decode(na), packed_key_value(na));
    }
    // Beyond it the wide key still orders: larger filtration, smaller key.
    EXPECT_GT(WideKeyCodec::encode(2147.5, 0), WideKeyCodec::encode(5543.277195, 0));
    EXPECT_GT(WideKeyCodec::encode(1e150, 1), WideKeyCodec::encode(1e151, 1));
    EXPECT_GT(WideKeyCodec::encode(7.0, (std::uint64_t{1} << 32) + 1), WideKeyCodec::encode(7.0, 1));
    EXPECT_DOUBLE_EQ(WideKeyCodec::decode(WideKeyCodec::encode(5543.2771954, 3)), 5543.277195);
}

// A coface's key is encoded from exact lengths, and again from its facets'
// decoded values: decoding and encoding again must give the same key at every
// magnitude, and keys must order like the filtrations.
TEST(FiltrationKey, WideKeysRoundTripAtEveryMagnitude) {
    const double big = FiltrationRule::kExactFrom;
    std::vector<double> values = {0.0,
                                  4e-7,
                                  5e-7,
                                  0.3,
                                  2147.483647,
                                  2e8,
                                  std::nextafter(big - 5e-7, 0.0),
                                  big - 5e-7,
                                  std::nextafter(big, 0.0),
                                  big,
                                  std::nextafter(big, inf),
                                  4.45439210546e9,
                                  1e15,
                                  1e60,
                                  6.7e153};
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> exponent(-300.0, 154.0);
    for (int i = 0; i < 4000; ++i) values.push_back(std::pow(10.0, exponent(rng)));
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double f = values[i];
        const WideKeyCodec::Key key = WideKeyCodec::encode(f, 7);
        const double decoded = WideKeyCodec::decode(key);
        EXPECT_EQ(WideKeyCodec::encode(decoded, 7), key) << f;
        if (f >= big) {
            EXPECT_EQ(decoded, f);
        } else {
            EXPECT_LE(std::fabs(decoded - f), 5e-7 + 1e-15 * f) << f;
        }
        if (i > 0) {
            EXPECT_LE(key, WideKeyCodec::encode(values[i - 1], 7)) << f;
        }
    }
}

// The 64-bit key takes as many index bits as the indices need and leaves the
// rest to the filtration; inside each split it orders and decodes like the
// wide key.
TEST(FiltrationKey, NarrowSplitsAgreeWithWideKeys) {
    struct Case {
        std::uint64_t indices;
        double longest;
        int index_bits;  // -1: does not fit
    };
    const Case cases[] = {
        {1, 1073.7e6, 0},
        {1, 1073.75e6, -1},  // from FiltrationRule::kExactFrom on only wide keys hold lengths
        {40, 5.0, 6},
        {std::uint64_t{1} << 32, 2147.48, 32},
        {std::uint64_t{1} << 32, 2147.484, -1},
        {(std::uint64_t{1} << 32) + 1, 1073.7, 33},
        {(std::uint64_t{1} << 32) + 1, 1073.8, -1},
        {16938993800ull, 2.2, 34},  // C(800, 4) and a unit sphere's diameter
        {std::uint64_t{1} << 62, 0.0, 62},
        {(std::uint64_t{1} << 62) + 1, 0.0, -1},
    };
    std::mt19937_64 rng(5);
    for (const Case& c : cases) {
        const std::optional<NarrowKeyCodec> codec = fits_narrow_keys(c.indices, c.longest);
        ASSERT_EQ(codec.has_value(), c.index_bits >= 0) << c.indices << " " << c.longest;
        if (!codec) continue;
        EXPECT_EQ(codec->index_bits, static_cast<std::uint32_t>(c.index_bits));
        std::uniform_real_distribution<double> filtration(0.0, c.longest);
        std::uniform_int_distribution<std::uint64_t> index(0, c.indices - 1);
        for (int i = 0; i < 500; ++i) {
            const double fa = i % 3 == 0 ? std::round(filtration(rng)) : filtration(rng);
            const double fb = i % 5 == 0 ? fa : filtration(rng);
            const std::uint64_t ia = i % 7 == 0 ? c.indices - 1 : index(rng);
            const std::uint64_t ib = i % 11 == 0 ? ia : index(rng);
            const auto na = codec->encode(fa, ia), nb = codec->encode(fb, ib);
            const auto wa = WideKeyCodec::encode(fa, ia), wb = WideKeyCodec::encode(fb, ib);
            EXPECT_EQ(na < nb, wa < wb);
            EXPECT_EQ(na == nb, wa == wb);
            EXPECT_EQ(codec->same_filtration(na, nb), (wa >> 64) == (wb >> 64));
            EXPECT_EQ(codec->decode(na), WideKeyCodec::decode(wa));
            EXPECT_EQ(codec->index(na), ia);
            if (c.index_bits == 32) {
                EXPECT_EQ(na, packed_key(fa, ia));
            }
        }
    }
}
