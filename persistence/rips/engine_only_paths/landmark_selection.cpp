#include "persistence/rips/engine_only_paths/landmark_selection.hpp"

#include "core_common/team_threads.hpp"
#include "persistence/rips/euclidean_distance.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <unordered_map>

namespace vorta::persistence {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kLandmarkSeed = 42;

// Unchosen indices in ascending order, shuffled by an mt19937 of `seed`.
std::vector<std::uint64_t> shuffled_unchosen(const std::vector<char>& chosen, std::uint32_t seed) {
    std::vector<std::uint64_t> rest;
    for (std::uint64_t i = 0; i < chosen.size(); ++i) {
        if (!chosen[i]) rest.push_back(i);
    }
    std::mt19937 generator(seed);
    std::shuffle(rest.begin(), rest.end(), generator);
    return rest;
}

// Truncation to an unsigned cell number. A quotient outside the unsigned
// range (an axis extent that overflowed to +inf gives inf / inf) would make
// the plain conversion undefined; it lands in the first or last cell instead.
std::uint64_t cell_number(double quotient) {
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (quotient >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
    if (!(quotient >= 0.0)) return 0;
    return static_cast<std::uint64_t>(quotient);
}

// The kept-heap of one point: the 10 smallest finite squared distances to the
// other points. Allocation-free, so it cannot throw inside the parallel loop.
double density_weight(const double* coordinates, std::uint64_t d, std::uint64_t n, std::uint64_t i) noexcept {
    constexpr std::size_t kNeighbours = 10;
    double heap[kNeighbours + 1];
    std::size_t size = 0;
    const double* p = coordinates + i * d;
    for (std::uint64_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double s = squared_euclidean_distance(p, coordinates + j * d, d);
        if (!std::isfinite(s)) continue;
        heap[size++] = s;
        std::push_heap(heap, heap + size);
        if (size > kNeighbours) {
            std::pop_heap(heap, heap + size);
            --size;
        }
    }
    if (size == 0) return 0.0;
    const double r = std::sqrt(heap[0]);
    return 1.0 / (r + 1e-10);
}

}  // namespace

std::vector<std::uint64_t> select_landmarks(const std::vector<double>& coordinates, std::uint64_t d, std::uint64_t n,
                                            std::uint64_t m, LandmarkStrategy strategy) {
    if (d == 0 || n == 0 || m == 0) return {};
    if (n > std::numeric_limits<std::uint64_t>::max() / d) {
        throw std::length_error("landmark point buffer size overflows");
    }
    if (coordinates.size() != d * n) {
        throw std::invalid_argument("landmark point buffer size does not match point count");
    }
    for (const double x : coordinates) {
        if (!std::isfinite(x)) throw std::invalid_argument("landmark points must contain only finite coordinates");
    }
    const std::uint64_t count = std::min(n, m);
    switch (strategy) {
        case LandmarkStrategy::RANDOM:
            return select_landmarks_random(n, count);
        case LandmarkStrategy::GRID:
            return select_landmarks_grid(coordinates, d, n, count);
        case LandmarkStrategy::DENSITY:
            return select_landmarks_density(coordinates, d, n, count);
        case LandmarkStrategy::MAX_MIN:
        default:
            return select_landmarks_max_min(coordinates, d, n, count);
    }
}

std::vector<std::uint64_t> select_landmarks_max_min(const std::vector<double>& coordinates, std::uint64_t d,
                                                    std::uint64_t n, std::uint64_t m) {
    std::mt19937 generator(kLandmarkSeed);
    std::uniform_int_distribution<std::uint64_t> first(0, n - 1);
    std::vector<std::uint64_t> chosen;
    chosen.reserve(m);
    chosen.push_back(first(generator));

    // A chosen point sits at -inf, below every distance, so it can neither be
    // lowered nor chosen again; skipping it needs no scan of the chosen list.
    std::vector<double> nearest(n, kInfinity);
    const double* data = coordinates.data();
    while (chosen.size() < m) {
        const std::uint64_t c = chosen.back();
        nearest[c] = -kInfinity;
        const double* centre = data + c * d;
        for (std::uint64_t j = 0; j < n; ++j) {
            if (nearest[j] == -kInfinity) continue;
            const double distance = euclidean_distance(centre, data + j * d, d);
            if (distance < nearest[j]) nearest[j] = distance;
        }
        // Lowest index among the largest entries.
        std::uint64_t best = 0;
        for (std::uint64_t j = 1; j < n; ++j) {
            if (nearest[j] > nearest[best]) best = j;
        }
        chosen.push_back(best);
    }
    return chosen;
}

std::vector<std::uint64_t> select_landmarks_random(std::uint64_t n, std::uint64_t m) {
    std::vector<std::uint64_t> indices(n);
    std::iota(indices.begin(), indices.end(), std::uint64_t{0});
    std::mt19937 generator(kLandmarkSeed);
    std::shuffle(indices.begin(), indices.end(), generator);
    indices.resize(m);
    return indices;
}

std::vector<std::uint64_t> select_landmarks_grid(const std::vector<double>& coordinates, std::uint64_t d,
                                                 std::uint64_t n, std::uint64_t m) {
    std::vector<double> lo(coordinates.begin(), coordinates.begin() + static_cast<std::ptrdiff_t>(d));
    std::vector<double> hi = lo;
    for (std::uint64_t i = 1; i < n; ++i) {
        for (std::uint64_t k = 0; k < d; ++k) {
            const double x = coordinates[i * d + k];
            lo[k] = std::min(lo[k], x);
            hi[k] = std::max(hi[k], x);
        }
    }
    const double cells_per_axis = std::sqrt(static_cast<double>(m));
    std::vector<double> width(d);
    for (std::uint64_t k = 0; k < d; ++k) {
        width[k] = (hi[k] - lo[k]) / cells_per_axis;
        if (width[k] == 0.0) width[k] = 1.0;
    }

    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> groups;
    groups.reserve(2 * m);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t key = 0;
        for (std::uint64_t k = 0; k < d; ++k) {
            const std::uint64_t cell = cell_number((coordinates[i * d + k] - lo[k]) / width[k]);
            key = key * 73856093ULL + cell * 19349663ULL;
        }
        groups[key].push_back(i);
    }

    std::vector<std::uint64_t> chosen;
    chosen.reserve(m);
    std::vector<char> taken(n, 0);
    for (const auto& entry : groups) {
        if (chosen.size() >= m) break;
        const std::vector<std::uint64_t>& members = entry.second;
        const std::uint64_t pick = members[members.size() / 2];
        chosen.push_back(pick);
        taken[pick] = 1;
    }
    if (chosen.size() < m) {
        const auto seed = static_cast<std::uint32_t>(((m * 0x7F4A7C15ULL) ^ (n * 0x9E3779B1ULL)) & 0xFFFFFFFFULL);
        const std::vector<std::uint64_t> rest = shuffled_unchosen(taken, seed);
        const std::size_t missing = m - chosen.size();
        chosen.insert(chosen.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(missing));
    }
    return chosen;
}

std::vector<double> landmark_density_weights(const std::vector<double>& coordinates, std::uint64_t d, std::uint64_t n) {
    std::vector<double> weights(n, 0.0);
    const double* data = coordinates.data();
    double* out = weights.data();
    const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(true))
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = density_weight(data, d, n, static_cast<std::uint64_t>(i));
    }
    return weights;
}

std::vector<std::uint64_t> select_landmarks_density(const std::vector<double>& coordinates, std::uint64_t d,
                                                    std::uint64_t n, std::uint64_t m) {
    if (n < 2) return select_landmarks_random(n, m);
    const std::vector<double> weights = landmark_density_weights(coordinates, d, n);

    std::vector<std::uint64_t> chosen;
    chosen.reserve(m);
    std::vector<char> drawn(n, 0);
    const auto drawable =
        static_cast<std::uint64_t>(std::count_if(weights.begin(), weights.end(), [](double w) { return w > 0.0; }));
    if (drawable > 0) {
        // A zero weight is never drawn and a weight far below the others only
        // after very many draws: the draws stop once every drawable point is in
        // or the budget is spent, and the undrawn indices complete the set in
        // ascending order. The budget (1024 draws per point) is far beyond
        // what weights within a few orders of magnitude of each other need.
        const std::uint64_t wanted = std::min(m, drawable);
        const std::uint64_t budget = 1024 * n + 65536;
        std::discrete_distribution<std::uint64_t> distribution(weights.begin(), weights.end());
        std::mt19937 generator(kLandmarkSeed);
        for (std::uint64_t draw = 0; draw < budget && chosen.size() < wanted; ++draw) {
            const std::uint64_t index = distribution(generator);
            if (!drawn[index]) {
                drawn[index] = 1;
                chosen.push_back(index);
            }
        }
    }
    for (std::uint64_t i = 0; i < n && chosen.size() < m; ++i) {
        if (!drawn[i]) chosen.push_back(i);
    }
    return chosen;
}

}  // namespace vorta::persistence
