// Times the Vietoris–Rips cohomology reducer on generated clouds and prints the
// time and peak memory of each case (each case runs in its own child process).
// The time is also given as a ratio to building the radius graph (all
// n(n-1)/2 distances) of the same cloud in the same process.
//
// Build and run from the repository root after `bash scripts/demo.sh`:
//   .venv/bin/cmake -S . -B build/bench -G Ninja -DVORTA_BUILD_BENCHMARKS=ON
//       -DPython_EXECUTABLE=$PWD/.venv/bin/python -DCMAKE_MAKE_PROGRAM=$PWD/.venv/bin/ninja
//   .venv/bin/cmake --build build/bench --target rips_reducer_bench
//   build/bench/rips_reducer_bench [max_n]               all cases up to max_n points
//   build/bench/rips_reducer_bench SHAPE N NEIGHBOURS MAX_DIM   one case, in process

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "persistence/rips/reducer/cohomology_reducer.hpp"

namespace {

using Cloud = std::vector<std::array<double, 3>>;

Cloud make_cloud(const std::string& shape, int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Cloud points(static_cast<std::size_t>(n));
    for (auto& p : points) {
        if (shape == "cube") {
            p = {unit(rng), unit(rng), unit(rng)};
        } else if (shape == "sphere") {
            double x = normal(rng), y = normal(rng), z = normal(rng);
            const double r = std::sqrt(x * x + y * y + z * z);
            p = {x / r + 0.05 * normal(rng), y / r + 0.05 * normal(rng), z / r + 0.05 * normal(rng)};
        } else {
            const double a = 2 * std::numbers::pi * unit(rng), b = 2 * std::numbers::pi * unit(rng);
            p = {(2 + 0.8 * std::cos(b)) * std::cos(a), (2 + 0.8 * std::cos(b)) * std::sin(a), 0.8 * std::sin(b)};
        }
    }
    return points;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// Radius at which points have `neighbours` neighbours on average.
double radius_for(const Cloud& points, int neighbours) {
    std::vector<double> d;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t j = i + 1; j < points.size(); ++j) d.push_back(distance(points[i], points[j]));
    }
    const std::size_t edges = std::min(d.size() - 1, points.size() * static_cast<std::size_t>(neighbours) / 2);
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(edges), d.end());
    return d[edges];
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void run_case(const std::string& shape, int n, int neighbours, int max_dim) {
    std::mt19937 rng(static_cast<unsigned>(n * 31 + neighbours));
    const Cloud points = make_cloud(shape, n, rng);
    const double radius = radius_for(points, neighbours);
    const auto g0 = std::chrono::steady_clock::now();
    std::vector<std::vector<std::int32_t>> adjacency(static_cast<std::size_t>(n));
    std::unordered_map<std::uint64_t, double> lengths;
    lengths.reserve(static_cast<std::size_t>(n) * 4);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double d = distance(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(j)]);
            if (d > radius) continue;
            adjacency[static_cast<std::size_t>(i)].push_back(j);
            adjacency[static_cast<std::size_t>(j)].push_back(i);
            lengths[(static_cast<std::uint64_t>(i) << 32) | static_cast<std::uint64_t>(j)] = d;
        }
    }
    for (auto& list : adjacency) std::sort(list.begin(), list.end());
    const double graph_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g0).count();
    const long before = peak_kib();
    const auto t0 = std::chrono::steady_clock::now();
    const auto diagram = vorta::persistence::compute_rips_cohomology(n, max_dim, radius, adjacency, lengths);
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    std::size_t per_dim[4] = {0, 0, 0, 0};
    for (const auto& p : diagram.pairs) ++per_dim[std::min(p.dimension, 3)];
    std::printf(
        "%-7s n=%5d nbrs=%4d max_dim=%d edges=%8zu  %10.1f ms (x%6.1f graph)  peak %8.1f MiB (+%7.1f)"
        "  pairs %zu/%zu/%zu\n",
        shape.c_str(), n, neighbours, max_dim, lengths.size(), ms, ms / graph_ms, peak_kib() / 1024.0,
        (peak_kib() - before) / 1024.0, per_dim[0], per_dim[1], per_dim[2]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5) {
        run_case(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    const int max_n = argc > 1 ? std::atoi(argv[1]) : 4000;
    for (const int max_dim : {1, 2}) {
        for (const char* shape : {"cube", "sphere", "torus"}) {
            for (const int n : {200, 1000, 4000}) {
                if (n > max_n) continue;
                for (const int neighbours : {10, 30, 100}) {
                    const pid_t child = fork();
                    if (child == 0) {
                        run_case(shape, n, neighbours, max_dim);
                        std::_Exit(0);
                    }
                    int status = 0;
                    waitpid(child, &status, 0);
                }
            }
        }
    }
    return 0;
}
