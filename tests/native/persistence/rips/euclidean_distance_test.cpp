// The one distance of the Vietoris–Rips code on its own (the searches'
// tests measure against it): its guard for tiny and huge sums scales by
// powers of two, which must leave no trace in the result.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "persistence/rips/euclidean_distance.hpp"

using vorta::persistence::euclidean_distance;

// Scaling both points by a power of two scales every step of the sum
// exactly, so the distance scales exactly too: also where the squares of the
// differences underflow, and down to lengths near the smallest normal double.
TEST(EuclideanDistance, ScalesExactlyByPowersOfTwo) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const std::size_t dim : {1, 2, 3, 16}) {
        std::vector<double> a(dim), b(dim), as(dim), bs(dim);
        for (int trial = 0; trial < 200; ++trial) {
            for (std::size_t k = 0; k < dim; ++k) {
                a[k] = unit(rng);
                b[k] = unit(rng);
            }
            const double d = euclidean_distance(a.data(), b.data(), dim);
            for (const int e : {-1000, -700, -600, -500, -400, 400, 500}) {
                for (std::size_t k = 0; k < dim; ++k) {
                    as[k] = std::ldexp(a[k], e);
                    bs[k] = std::ldexp(b[k], e);
                }
                EXPECT_EQ(euclidean_distance(as.data(), bs.data(), dim), std::ldexp(d, e))
                    << "dim " << dim << " trial " << trial << " 2^" << e;
            }
        }
    }
}
