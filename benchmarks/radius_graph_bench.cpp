// Times build_radius_graph (persistence/rips/radius_graph/build_radius_graph.hpp) on one
// cloud with 1 and N threads, and measures beside it the machine's peak rate of
// coordinate differences, so that the graph's throughput can be read as a
// fraction of what the cores can do.
//
// A coordinate difference is one subtract, one multiply and one add (the term
// (a_k - b_k)^2 added to a pair's sum). The peak is a loop of independent
// subtract, multiply, add chains held in registers, in each vector width the
// CPU offers (SSE2: 2 lanes, AVX2: 4, AVX-512: 8), compiled without
// contraction into fused multiply-adds, on one core and on N threads at once.
// It reads no memory, so it bounds what any kernel that sums the squares
// exactly in coordinate order can reach; a kernel that reaches memory bound
// or branch-bound stays below it.
//
// Build from the repository root after `bash scripts/setup.sh`:
//   .venv/bin/cmake -S . -B build/bench -G Ninja -DVORTA_BUILD_BENCHMARKS=ON
//       -DPython_EXECUTABLE=$PWD/.venv/bin/python -DCMAKE_MAKE_PROGRAM=$PWD/.venv/bin/ninja
//   .venv/bin/cmake --build build/bench --target radius_graph_bench
// or let `benchmarks/bench_rips.py --radius-graph TREE` compile it against
// TREE's build/wheel/libvorta_persistence.a (as scripts/compare_rips_builds.py
// does), which also writes the high-dimensional clouds and runs it on each.
//
//   radius_graph_bench CLOUD.npy RADIUS [--threads N] [--reps R] [--json] [--no-peak]
//   radius_graph_bench --peak [--widest] [--threads N] [--json]
//
// CLOUD.npy: a C-ordered float64 array of shape (n, d), e.g. written by
// `benchmarks/bench_rips.py --write-clouds DIR` (the high-dimensional cases and
// their radii). N defaults to the number of OpenMP threads. Each of the R
// repetitions builds the graph on 1 thread, then on N; the best time of each
// counts. The program checks that every build gave the same graph (a hash of
// its rows, printed, so that two builds of the library can be compared too),
// then measures the peak (--no-peak leaves it out). --peak measures only the
// peak, --widest only in the widest variant. On a shared machine the peak
// falls with the load as the graph's rate does: measure them close together.
// With --json the last line is one JSON object with every figure.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#if __has_include("persistence/rips/radius_graph/build_radius_graph.hpp")
#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#else
// Trees from before the radius graph was a folder of its own.
#include "persistence/rips/radius_graph.hpp"
#endif

namespace vorta::persistence {
// Trees from before the graph had one name (bench_rips.py tells them by their
// header) call it the neighbourhood graph.
#ifdef VORTA_NEIGHBOURHOOD_GRAPH_NAMES
using RadiusGraph = NeighbourhoodGraph;
inline RadiusGraph build_radius_graph(const double* x, std::size_t d, std::size_t n, double radius) {
    return build_neighbourhood_graph(x, d, n, radius);
}
#endif
}  // namespace vorta::persistence

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---- the cloud ----------------------------------------------------------------------------------------

struct Cloud {
    std::size_t n = 0;
    std::size_t d = 0;
    std::vector<double> x;
};

// A .npy file of little-endian float64 in C order, two dimensions.
Cloud load_npy(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    char magic[8];
    in.read(magic, 8);
    if (!in || std::memcmp(magic, "\x93NUMPY", 6) != 0) throw std::runtime_error(path + " is no .npy file");
    std::uint32_t header_length = 0;
    if (magic[6] == 1) {
        unsigned char b[2];
        in.read(reinterpret_cast<char*>(b), 2);
        header_length = b[0] | (b[1] << 8);
    } else {
        unsigned char b[4];
        in.read(reinterpret_cast<char*>(b), 4);
        header_length = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::string header(header_length, ' ');
    in.read(header.data(), header_length);
    if (header.find("'<f8'") == std::string::npos || header.find("'fortran_order': False") == std::string::npos) {
        throw std::runtime_error(path + ": expected a C-ordered float64 array");
    }
    const std::size_t open = header.find('(', header.find("'shape'"));
    Cloud c;
    if (std::sscanf(header.c_str() + open, "(%zu, %zu)", &c.n, &c.d) != 2) {
        throw std::runtime_error(path + ": expected two dimensions");
    }
    c.x.resize(c.n * c.d);
    in.read(reinterpret_cast<char*>(c.x.data()), static_cast<std::streamsize>(c.x.size() * sizeof(double)));
    if (!in) throw std::runtime_error(path + " is shorter than its shape");
    return c;
}

// ---- peak resident memory -----------------------------------------------------------------------------

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return 0;
}

// Resets the high-water mark to the present size and returns that size.
long reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS");
}

// ---- the graph ----------------------------------------------------------------------------------------

std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

std::uint64_t fingerprint(const vorta::persistence::RadiusGraph& g) {
    std::uint64_t h = 0xcbf29ce484222325u;
    h = fnv1a(h, g.offsets.data(), g.offsets.size() * sizeof g.offsets[0]);
    h = fnv1a(h, g.neighbours.data(), g.neighbours.size() * sizeof g.neighbours[0]);
    return fnv1a(h, g.lengths.data(), g.lengths.size() * sizeof g.lengths[0]);
}

struct GraphRun {
    double seconds = std::numeric_limits<double>::infinity();
    double peak_mib = std::numeric_limits<double>::infinity();
};

// ---- the peak -----------------------------------------------------------------------------------------

// K independent chains s_k += (a_k - y)^2 over one vector of lanes. The empty
// asm makes y opaque on each pass, so that a_k - y cannot be hoisted out of the
// loop, and costs no instruction.
template <typename V, int K>
[[gnu::always_inline]] inline double difference_chains(long iterations) {
    V a[K];
    V s[K];
    V y;
    for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(double)); ++l) y[l] = 0.5 + 0.001 * l;
    for (int k = 0; k < K; ++k) {
        a[k] = y + (1.0 + 0.01 * k);
        s[k] = y - y;
    }
    for (long i = 0; i < iterations; ++i) {
        asm volatile("" : "+x"(y));
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            const V diff = a[k] - y;
            s[k] = s[k] + diff * diff;
        }
    }
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
        for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(double)); ++l) total += s[k][l];
    }
    return total;
}

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));

// Enough chains to cover the add's latency on two ports, within the registers
// of each width (16 for SSE2 and AVX2, 32 for AVX-512).
constexpr int kNarrowChains = 6;
constexpr int kWideChains = 12;

[[gnu::noinline]] double chains_sse2(long iterations) { return difference_chains<V2, kNarrowChains>(iterations); }
[[gnu::noinline, gnu::target("avx2")]] double chains_avx2(long iterations) {
    return difference_chains<V4, kNarrowChains>(iterations);
}
[[gnu::noinline, gnu::target("avx512f")]] double chains_avx512(long iterations) {
    return difference_chains<V8, kWideChains>(iterations);
}

struct Variant {
    const char* name;
    int lanes;
    int chains;
    double (*run)(long);
    bool supported;
};

std::vector<Variant> variants() {
    __builtin_cpu_init();
    return {{"SSE2", 2, kNarrowChains, chains_sse2, true},
            {"AVX2", 4, kNarrowChains, chains_avx2, __builtin_cpu_supports("avx2") != 0},
            {"AVX-512", 8, kWideChains, chains_avx512, __builtin_cpu_supports("avx512f") != 0}};
}

volatile double sink = 0.0;

// Differences per second of `v` on `threads` threads at once, all together:
// the best of five runs of about 0.2 s each.
double peak_rate(const Variant& v, int threads) {
    long iterations = 1 << 16;
    for (;;) {
        const auto t0 = Clock::now();
        sink = v.run(iterations);
        if (seconds_since(t0) > 0.05) break;
        iterations *= 2;
    }
    iterations *= 4;
    double best = std::numeric_limits<double>::infinity();
    for (int rep = 0; rep < 5; ++rep) {
        double elapsed = 0.0;
        double total = 0.0;
#pragma omp parallel num_threads(threads)
        {
#pragma omp barrier
            Clock::time_point t0;
#pragma omp master
            t0 = Clock::now();
            const double s = v.run(iterations);
#pragma omp atomic
            total += s;
#pragma omp barrier
#pragma omp master
            elapsed = seconds_since(t0);
        }
        sink = total;
        best = std::min(best, elapsed);
    }
    return static_cast<double>(iterations) * v.chains * v.lanes * threads / best;
}

struct Peak {
    std::string variant;  // the widest
    double one_core = 0.0;
    double all_threads = 0.0;
};

// Every variant the CPU offers, or only the widest of them.
Peak measure_peak(int threads, bool print, bool widest_only) {
    std::vector<Variant> measured;
    for (const Variant& v : variants()) {
        if (v.supported) measured.push_back(v);
    }
    if (widest_only) measured.erase(measured.begin(), measured.end() - 1);
    Peak widest;
    if (print) {
        std::printf(
            "peak coordinate differences per second (subtract, multiply, add chains in registers, "
            "no contraction):\n  %-8s %5s %12s %12s %12s\n",
            "variant", "lanes", "1 core", (std::to_string(threads) + " threads").c_str(), "per core");
    }
    for (const Variant& v : measured) {
        const double one = peak_rate(v, 1);
        const double all = peak_rate(v, threads);
        if (print) {
            std::printf("  %-8s %5d %12.3e %12.3e %12.3e\n", v.name, v.lanes, one, all, all / threads);
        }
        widest = {v.name, one, all};
    }
    return widest;
}

// A number for the JSON line; Python's json reads Infinity.
std::string json_number(double x) {
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

void usage() {
    std::fprintf(stderr,
                 "usage: radius_graph_bench CLOUD.npy RADIUS [--threads N] [--reps R] [--json] [--no-peak]\n"
                 "       radius_graph_bench --peak [--widest] [--threads N] [--json]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    int threads = omp_get_max_threads();
    int reps = 3;
    bool json = false;
    bool peak_only = false;
    bool with_peak = true;
    bool widest_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--reps" && i + 1 < argc) {
            reps = std::atoi(argv[++i]);
        } else if (a == "--json") {
            json = true;
        } else if (a == "--peak") {
            peak_only = true;
        } else if (a == "--no-peak") {
            with_peak = false;
        } else if (a == "--widest") {
            widest_only = true;
        } else {
            positional.push_back(a);
        }
    }
    if (threads < 1 || reps < 1 || (!peak_only && positional.size() != 2)) {
        usage();
        return 2;
    }
    // Starts the team's threads before anything is timed.
#pragma omp parallel num_threads(threads)
    {
#pragma omp barrier
    }

    if (peak_only) {
        const Peak p = measure_peak(threads, true, widest_only);
        if (json) {
            std::printf("{\"threads\": %d, \"peak_variant\": \"%s\", \"peak_one_core\": %.6e, \"peak_all\": %.6e}\n",
                        threads, p.variant.c_str(), p.one_core, p.all_threads);
        }
        return 0;
    }

    try {
        const Cloud c = load_npy(positional[0]);
        const double radius = std::strtod(positional[1].c_str(), nullptr);
        const double differences =
            0.5 * static_cast<double>(c.n) * static_cast<double>(c.n - 1) * static_cast<double>(c.d);
        GraphRun runs[2];
        const int counts[2] = {1, threads};
        std::uint64_t first_hash = 0;
        bool same = true;
        std::size_t edges = 0;
        double graph_mib = 0.0;
        for (int rep = 0; rep < reps; ++rep) {
            for (int t = 0; t < 2; ++t) {
                omp_set_num_threads(counts[t]);
                const long before = reset_peak();
                const auto t0 = Clock::now();
                vorta::persistence::RadiusGraph g =
                    vorta::persistence::build_radius_graph(c.x.data(), c.d, c.n, radius);
                const double elapsed = seconds_since(t0);
                const double grown = static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
                runs[t].seconds = std::min(runs[t].seconds, elapsed);
                runs[t].peak_mib = std::min(runs[t].peak_mib, grown);
                const std::uint64_t h = fingerprint(g);
                if (rep == 0 && t == 0) {
                    first_hash = h;
                    edges = g.edge_count();
                    graph_mib = static_cast<double>(g.offsets.size() * sizeof g.offsets[0] +
                                                    g.neighbours.size() * sizeof g.neighbours[0] +
                                                    g.lengths.size() * sizeof g.lengths[0]) /
                                (1024.0 * 1024.0);
                }
                same = same && h == first_hash;
            }
        }
        omp_set_num_threads(threads);
        std::printf(
            "cloud %zu x %zu, radius %.17g: %.4g coordinate differences, %zu edges (graph %.1f MiB), "
            "graph hash %016llx%s\n",
            c.n, c.d, radius, differences, edges, graph_mib, static_cast<unsigned long long>(first_hash),
            same ? ", the same on every run" : ", GRAPHS DIFFER BETWEEN RUNS");
        Peak p;
        if (with_peak) p = measure_peak(threads, true, false);
        std::printf("  %-8s %10s %14s %10s %16s\n", "threads", "best s", "differences/s", "of peak", "peak growth MiB");
        for (int t = 0; t < 2; ++t) {
            const double rate = differences / runs[t].seconds;
            const double of_peak = !with_peak ? 0.0 : rate / (t == 0 ? p.one_core : p.all_threads);
            std::printf("  %-8d %10.4f %14.4e %9.1f%% %16.1f\n", counts[t], runs[t].seconds, rate, 100.0 * of_peak,
                        runs[t].peak_mib);
        }
        std::printf("  speed-up on %d threads: %.2fx\n", threads, runs[0].seconds / runs[1].seconds);
        if (json) {
            std::printf(
                "{\"n\": %zu, \"d\": %zu, \"radius\": %s, \"differences\": %.6e, \"edges\": %zu, "
                "\"graph_mib\": %.3f, \"hash\": \"%016llx\", \"same\": %s, \"threads\": %d, "
                "\"seconds1\": %.6f, \"secondsN\": %.6f, \"mib1\": %.3f, \"mibN\": %.3f",
                c.n, c.d, json_number(radius).c_str(), differences, edges, graph_mib,
                static_cast<unsigned long long>(first_hash), same ? "true" : "false", threads, runs[0].seconds,
                runs[1].seconds, runs[0].peak_mib, runs[1].peak_mib);
            if (with_peak) {
                std::printf(", \"peak_variant\": \"%s\", \"peak_one_core\": %.6e, \"peak_all\": %.6e",
                            p.variant.c_str(), p.one_core, p.all_threads);
            }
            std::printf("}\n");
        }
        return same ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "radius_graph_bench: %s\n", e.what());
        return 1;
    }
}
