/*
 * Checks that tiled distance sums agree bit for bit with the single-pair distance routines. Random
 * points in x are packed into CoordinatePanels of tile_width<T> points each. For every supported
 * instruction set, every TileSum kind and every query-row count up to tile_rows, each output cell
 * is compared with memcmp against the matching pair function. A second test builds a 17-coordinate
 * float pair and checks the chunked and running Manhattan kinds against sums written out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "algorithms/distance/distance_tiles.hpp"
#include "algorithms/kernels/pair_distance.hpp"

using namespace vorta::algorithms;

namespace {

template <typename T>
class DistanceTilesTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DistanceTilesTyped, ElementTypes);

// Every instruction-set variant the processor runs gives, cell for cell, the
// bits of the single-pair loops: the squared-distance slot, the kernel
// Euclidean distance, the chunked Manhattan kernel and the running Manhattan sum.
TYPED_TEST(DistanceTilesTyped, EveryVariantMatchesSinglePairRules) {
    using T = TypeParam;
    // W points share one panel; the n values 3, W and W + 5 give a partial panel, exactly one full
    // panel, and a full panel followed by a partial one.
    constexpr std::size_t W = tile_width<T>;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    // Dimensions cover zero, one, lengths on both sides of 8 and 16, and a longer run of 40.
    for (std::size_t dim : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 40u}) {
        for (std::size_t n : {std::size_t(3), W, W + 5}) {
            std::vector<T> x(n * dim);
            for (auto& v : x) v = static_cast<T>(u(gen));
            const vorta::CoordinatePanels<T> panels(x.data(), n, dim);
            // The panel count rounds up: n = W + 5 needs 2 panels and n = 3 needs 1.
            ASSERT_EQ(panels.count(), (n + W - 1) / W);
            for (auto variant :
                 {vorta::InstructionSet::baseline, vorta::InstructionSet::avx2, vorta::InstructionSet::avx512}) {
                // Variants the processor lacks are skipped, so each machine checks only the
                // instruction sets it can run.
                if (!vorta::supports(variant)) continue;
                for (auto kind : {TileSum::squared_difference, TileSum::absolute_difference,
                                  TileSum::chunked_absolute_difference, TileSum::euclidean_distance}) {
                    for (std::size_t rows = 1; rows <= tile_rows && rows <= n; ++rows) {
                        // Row r, column c of a tile lands at out[r * W + c].
                        T out[tile_rows * W];
                        for (std::size_t p = 0; p < panels.count(); ++p) {
                            tile_sums_with(variant, kind, x.data(), dim, rows, panels.panel(p), dim, out);
                            for (std::size_t r = 0; r < rows; ++r) {
                                // j stops at n, so padding lanes in the last panel are never
                                // compared.
                                for (std::size_t j = p * W; j < std::min(n, p * W + W); ++j) {
                                    const T* a = x.data() + r * dim;
                                    const T* b = x.data() + j * dim;
                                    T expected;
                                    if (kind == TileSum::squared_difference) {
                                        // This reference reads a slot of the shared kernel table,
                                        // which must be filled before the slot is read.
                                        ensure_vector_kernels();
                                        expected = PairDistanceTraits<T>::squared_distance()(a, b, dim);
                                    } else if (kind == TileSum::euclidean_distance) {
                                        expected = kernel_euclidean_distance(a, b, dim);
                                    } else if (kind == TileSum::chunked_absolute_difference) {
                                        expected = kernel_manhattan_distance(a, b, dim);
                                    } else {
                                        expected = manhattan_distance_scalar(a, b, dim);
                                    }
                                    // Example: with W = 8, panel p = 1, point j = 10 and row r =
                                    // 2, the cell is out[2 * 8 + 2] = out[18].
                                    const T got = out[r * W + (j - p * W)];
                                    // memcmp demands identical bits, so a zero of the other sign
                                    // or a different NaN fails where == would not.
                                    ASSERT_EQ(std::memcmp(&got, &expected, sizeof(T)), 0)
                                        << "variant " << int(variant) << " kind " << int(kind) << " dim " << dim;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// For dims beyond one chunk the chunked and running Manhattan sums differ in
// the last bits; a tile must keep them apart.
TEST(DistanceTiles, ChunkedManhattanAddsChunkSums) {
    // b is all zero, so every absolute difference equals the matching entry of a.
    std::vector<float> a(17, 0.0f), b(17, 0.0f);
    a[0] = 1e8f;
    for (std::size_t i = 1; i < 17; ++i) a[i] = 3.0f;
    std::vector<float> x = a;
    x.insert(x.end(), b.begin(), b.end());
    // Both points fit in panel 0, so out[1] is query row 0 (a) measured against point 1 (b).
    const vorta::CoordinatePanels<float> panels(x.data(), 2, 17);
    float out[tile_rows * tile_width<float>];
    tile_sums(TileSum::chunked_absolute_difference, x.data(), 17, 1, panels.panel(0), 17, out);
    // Chunk of 16: 1e8 + 15 * 3 rounds per step back to 1e8; then + 3 on its own.
    float chunk = 0.0f;
    for (std::size_t i = 0; i < 16; ++i) chunk += a[i];
    // The 17th coordinate is summed on its own and then added to the first chunk's total.
    EXPECT_EQ(out[1], chunk + 3.0f);
    tile_sums(TileSum::absolute_difference, x.data(), 17, 1, panels.panel(0), 17, out);
    float running = 0.0f;
    // The running kind adds all 17 terms into one accumulator in index order.
    for (std::size_t i = 0; i < 17; ++i) running += a[i];
    EXPECT_EQ(out[1], running);
}

}  // namespace
