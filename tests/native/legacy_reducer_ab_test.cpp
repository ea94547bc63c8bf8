// The reducer against its predecessor: the same multiset of pairs, to the bit,
// on many clouds of every shape, for dimensions 0 to 3 and both key widths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include <omp.h>

#include "clique_complex_oracle.hpp"
#include "legacy_rips_reducer.hpp"
#include "persistence/cohomology_reducer.hpp"
#include "persistence/radius_graph.hpp"

using vorta::persistence::PersistencePair;
using vorta::testing::make_rips_input;
using vorta::testing::RipsInput;
namespace detail = vorta::persistence::detail;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using Cloud = std::vector<std::vector<double>>;
using Pairs = std::vector<PersistencePair>;

// Turns a pair list into a comparable multiset: pairs with a finite death shorter than 1e-5 are
// dropped, and the rest are sorted by dimension, birth and death.
Pairs canonical(Pairs pairs) {
    // The predecessor kept zero-length pairs at filtration 0; neither keeps
    // any other pair shorter than 1e-5.
    std::erase_if(pairs, [](const PersistencePair& p) { return p.death != inf && std::fabs(p.death - p.birth) < 1e-5; });
    std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

// Empty when the lists match exactly; otherwise it reports any size mismatch and the first
// differing position, with 17 significant digits so that values differing in the last bit print
// differently.
std::string bitwise_difference(const Pairs& got, const Pairs& want) {
    std::ostringstream out;
    out.precision(17);
    if (got.size() != want.size()) out << got.size() << " pairs, want " << want.size() << "\n";
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const bool same = i < got.size() && i < want.size() && got[i].dimension == want[i].dimension &&
                          got[i].birth == want[i].birth && got[i].death == want[i].death;
        if (same) continue;
        out << "at " << i << ":";
        if (i < got.size()) out << " got (" << got[i].dimension << ", " << got[i].birth << ", " << got[i].death << ")";
        if (i < want.size())
            out << " want (" << want[i].dimension << ", " << want[i].birth << ", " << want[i].death << ")";
        out << "\n";
        break;
    }
    return out.str();
}

enum class Shape { UNIFORM, SPHERE, TORUS, INTEGER_GRID, LATTICE, UNIT_SQUARE, DUPLICATES, THOUSANDS };

const char* name_of(Shape s) {
    switch (s) {
        case Shape::UNIFORM: return "uniform";
        case Shape::SPHERE: return "sphere";
        case Shape::TORUS: return "torus";
        case Shape::INTEGER_GRID: return "integer_grid";
        case Shape::LATTICE: return "lattice";
        case Shape::UNIT_SQUARE: return "unit_square";
        case Shape::DUPLICATES: return "duplicates";
        case Shape::THOUSANDS: return "thousands";
    }
    return "?";
}

// Makes n points of the given shape, except the lattice, which may hold fewer; all randomness
// comes from rng, so a seed fixes the cloud.
Cloud make_cloud(Shape shape, std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> small(0, 3);
    Cloud points;
    switch (shape) {
        case Shape::UNIFORM: {
            // Uniform points in the unit cube of a random dimension from 1 to 4.
            const int d = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int i = 0; i < n; ++i) {
                points.emplace_back();
                for (int k = 0; k < d; ++k) points.back().push_back(unit(rng));
            }
            break;
        }
        case Shape::SPHERE:
            for (int i = 0; i < n; ++i) {
                double x = normal(rng), y = normal(rng), z = normal(rng);
                const double r = std::sqrt(x * x + y * y + z * z);
                // Gaussian directions normalized onto the unit sphere, then jittered by noise of
                // scale 0.02.
                points.push_back({x / r + 0.02 * normal(rng), y / r + 0.02 * normal(rng), z / r + 0.02 * normal(rng)});
            }
            break;
        case Shape::TORUS:
            for (int i = 0; i < n; ++i) {
                const double a = 2 * std::numbers::pi * unit(rng), b = 2 * std::numbers::pi * unit(rng);
                // A torus of tube radius 0.8 around a circle of radius 2, built from two uniform
                // angles.
                points.push_back({(2 + 0.8 * std::cos(b)) * std::cos(a), (2 + 0.8 * std::cos(b)) * std::sin(a),
                                  0.8 * std::sin(b)});
            }
            break;
        case Shape::INTEGER_GRID: {
            // Coordinates from 0 to 3 in 2 to 4 dimensions, so many distances tie and many points
            // coincide.
            const int d = std::uniform_int_distribution<int>(2, 4)(rng);
            for (int i = 0; i < n; ++i) {
                points.emplace_back();
                for (int k = 0; k < d; ++k) points.back().push_back(small(rng));
            }
            break;
        }
        case Shape::LATTICE: {
            // A full rectangular lattice of spacing 1 or 0.1.
            const double step = unit(rng) < 0.5 ? 1.0 : 0.1;
            // side is the rounded cube root of n, at least 2, and the triple loop stops at n
            // points: n = 30 gives side 3 and only 27 points, and n = 1 gives side 2 and one
            // point.
            const int side = std::max(2, static_cast<int>(std::round(std::cbrt(n))));
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    for (int k = 0; k < side && static_cast<int>(points.size()) < n; ++k)
                        points.push_back({step * i, step * j, step * k});
            break;
        }
        case Shape::UNIT_SQUARE: {
            // Corners of unit squares side by side, some of them twice.
            for (int i = 0; static_cast<int>(points.size()) < n; ++i) {
                // i / 2 steps along x and i % 2 alternates y, giving (0,0), (0,1), (1,0), (1,1),
                // (2,0) and so on.
                points.push_back({double(i / 2), double(i % 2)});
                if (unit(rng) < 0.1) points.push_back(points.back());
            }
            // A duplicate pushed on the last pass can overshoot n by one; resize trims it.
            points.resize(static_cast<std::size_t>(n));
            break;
        }
        case Shape::DUPLICATES: {
            // At least three distinct points, and each of the n is drawn from them, so repeats are
            // certain once n exceeds the distinct count.
            const int distinct = std::max(3, n / 3);
            Cloud base;
            for (int i = 0; i < distinct; ++i) base.push_back({unit(rng), unit(rng), unit(rng)});
            for (int i = 0; i < n; ++i) points.push_back(base[std::uniform_int_distribution<int>(0, distinct - 1)(rng)]);
            break;
        }
        case Shape::THOUSANDS:
            // Coordinates in the thousands give edges far longer than the 2147.483647 filtration
            // bound of the narrow 64-bit key.
            for (int i = 0; i < n; ++i) points.push_back({3000 * unit(rng), 3000 * unit(rng), 1000 + 2000 * unit(rng)});
            break;
    }
    return points;
}

// A radius at a random quantile of the pairwise distances, sometimes 0 or +inf.
double pick_radius(const Cloud& points, std::mt19937& rng) {
    // At infinite radius lengths is meant to hold every pairwise distance; it is empty for fewer
    // than two points.
    const RipsInput all = make_rips_input(points, inf);
    std::vector<double> lengths;
    for (const auto& [key, length] : all.edge_lengths) lengths.push_back(length);
    std::sort(lengths.begin(), lengths.end());
    const double q = std::uniform_real_distribution<double>(0.0, 1.15)(rng);
    // A q above 1, about 13% of draws, or having no edges gives an infinite radius; a q below 0.03
    // gives radius 0.
    if (lengths.empty() || q > 1.0) return inf;
    if (q < 0.03) return 0.0;
    // Otherwise the radius is the length at fraction 0.6·q of the sorted list: with 101 lengths
    // and q = 0.5 the index is 30, so radii stay in the lower 60%.
    return lengths[static_cast<std::size_t>(q * 0.6 * static_cast<double>(lengths.size() - 1))];
}

class LegacyReducerAB : public ::testing::TestWithParam<Shape> {};

}  // namespace

TEST_P(LegacyReducerAB, SamePairsToTheBit) {
    // Seeded per shape, so each shape's trials are reproducible and differ from the other shapes'
    // trials.
    std::mt19937 rng(20261216 + static_cast<unsigned>(GetParam()));
    for (int trial = 0; trial < 48; ++trial) {
        // max_dim cycles from 0 to 3 across trials, and higher dimensions get smaller clouds,
        // since their simplex counts grow faster.
        const std::int32_t max_dim = trial % 4;
        const int top = max_dim <= 1 ? 90 : max_dim == 2 ? 45 : 24;
        const int n = std::uniform_int_distribution<int>(1, top)(rng);
        const Cloud points = make_cloud(GetParam(), rng, n);
        const RipsInput in = make_rips_input(points, pick_radius(points, rng));
        for (const bool wide : {false, true}) {
            const Pairs want = canonical(
                vorta::testing::legacy::legacy_rips_cohomology(in.n, max_dim, in.max_radius, in.adjacency,
                                                               in.edge_lengths, wide)
                    .pairs);
            // Every phase on a team of three, however small the input.
            const auto graph = vorta::persistence::neighbourhood_graph_from_lists(in.adjacency, in.edge_lengths);
            // The team size is set to 3 around the call and restored after it, so other tests see
            // their own setting.
            const int before = omp_get_max_threads();
            omp_set_num_threads(3);
            // wide asks both reducers for their wide keys; the zero thresholds put every phase on
            // the team.
            const Pairs got = canonical(detail::compute_rips_cohomology_with_keys(
                                            graph, max_dim, in.max_radius,
                                            wide ? detail::ReducerKeys::WIDE : detail::ReducerKeys::AUTO, {0.0, 0})
                                            .pairs);
            omp_set_num_threads(before);
            // ASSERT ends the test at the first mismatch, with the shape, trial, size, radius,
            // dimension and key width in the message.
            ASSERT_EQ(bitwise_difference(got, want), "")
                << name_of(GetParam()) << " trial " << trial << " n " << in.n << " radius " << in.max_radius
                << " max_dim " << max_dim << (wide ? " wide" : " narrow");
        }
    }
}

// Runs the test once per shape and names each run after its shape.
INSTANTIATE_TEST_SUITE_P(Shapes, LegacyReducerAB,
                         ::testing::Values(Shape::UNIFORM, Shape::SPHERE, Shape::TORUS, Shape::INTEGER_GRID,
                                           Shape::LATTICE, Shape::UNIT_SQUARE, Shape::DUPLICATES, Shape::THOUSANDS),
                         [](const auto& info) { return std::string(name_of(info.param)); });
