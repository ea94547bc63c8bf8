// The native half of scripts/compare_rips_builds.py: reads clouds from a file,
// runs each through the Vietoris–Rips entry points and the reducer's detail
// entry points in several configurations, and writes every pair list as raw
// bytes, order included. The script compiles this file against the static
// library of the tree it dumps.
//
//   rips_pair_dump CLOUDS OUT [--forced]
//
// CLOUDS: per cloud u32 id, u32 n, u32 dimension, f64 radius, i32 max_dim,
// then n * dimension f64 coordinates (row-major), all little-endian.
// OUT: per run u32 cloud id, u32 configuration, i64 pair count (-1: the run
// threw; then u64 message length and the message), then per pair f64 birth,
// f64 death, i32 dimension.
// With --forced the configurations that put every phase on teams of 3 and 8
// threads run as well; the others run on the default team (OMP_NUM_THREADS).

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "persistence/rips/enclosing_radius.hpp"
#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/rips_dispatch.hpp"
// The reducer's header moved into its own folder; the dump builds against trees from before and after.
#if __has_include("persistence/rips/reducer/cohomology_reducer.hpp")
#include "persistence/rips/reducer/cohomology_reducer.hpp"
#else
#include "persistence/rips/cohomology_reducer.hpp"
#endif

namespace {

namespace vp = vorta::persistence;
namespace detail = vorta::persistence::detail;

struct Cloud {
    std::uint32_t id = 0;
    std::uint32_t n = 0;
    std::uint32_t dimension = 0;
    double radius = 0.0;
    std::int32_t max_dim = 0;
    std::vector<double> points;
};

template <typename T>
bool read(std::istream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

template <typename T>
void write(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

void write_run(std::ostream& out, const Cloud& c, std::uint32_t configuration,
               const std::function<std::vector<vp::PersistencePair>()>& run) {
    write(out, c.id);
    write(out, configuration);
    try {
        const std::vector<vp::PersistencePair> pairs = run();
        write(out, static_cast<std::int64_t>(pairs.size()));
        for (const auto& p : pairs) {
            write(out, p.birth);
            write(out, p.death);
            write(out, p.dimension);
        }
    } catch (const std::exception& e) {
        const std::string what = e.what();
        write(out, std::int64_t{-1});
        write(out, static_cast<std::uint64_t>(what.size()));
        out.write(what.data(), static_cast<std::streamsize>(what.size()));
    }
}

// Configuration numbers; the script names them.
enum Configuration : std::uint32_t {
    GENERAL_PATH = 0,
    SMALL_PATH = 1,
    REDUCER = 2,         // + 1 for wide keys, + 2 for the uncut cone
    FORCED_TEAM_3 = 10,  // + 1 wide, + 2 uncut, as above
    FORCED_TEAM_8 = 20,
    ENCLOSING_RADIUS = 30,
    FORCED_ENCLOSING_RADIUS = 31,
    EDGES_IN_ROWS = 40,   // + 1 for wide keys
    EDGES_IN_TABLE = 42,  // + 1 for wide keys
};

void dump(const Cloud& c, bool forced, std::ostream& out) {
    const std::span<const double> points(c.points);
    for (const auto [configuration, strategy] :
         {std::pair{GENERAL_PATH, vp::RipsStrategy::GENERAL}, std::pair{SMALL_PATH, vp::RipsStrategy::SMALL}}) {
        write_run(out, c, configuration, [&] {
            vp::PersistenceEngineConfig config;
            config.max_dim = static_cast<std::uint64_t>(c.max_dim);
            config.max_radius = c.radius;
            config.strategy = strategy;
            return vp::compute_rips_persistence(points, c.dimension, config);
        });
    }
    const auto reducer_runs = [&](std::uint32_t first, double team_steps, const detail::ParallelThresholds& t) {
        const vp::RadiusGraph graph =
            vp::build_radius_graph(c.points.data(), c.dimension, c.n, c.radius, team_steps);
        for (std::uint32_t variant = 0; variant < 4; ++variant) {
            const auto keys = variant % 2 == 1 ? detail::ReducerKeys::WIDE : detail::ReducerKeys::AUTO;
            const auto cut = variant >= 2 ? detail::ConeCut::KEEP : detail::ConeCut::CUT;
            write_run(out, c, first + variant, [&] {
                return detail::compute_rips_cohomology_with_keys(graph, c.max_dim, c.radius, keys, t, cut).pairs;
            });
        }
    };
    reducer_runs(REDUCER, vp::kTeamSteps, {});
    // Both edge stores, whichever the reducer would pick.
    {
        const vp::RadiusGraph graph =
            vp::build_radius_graph(c.points.data(), c.dimension, c.n, c.radius, vp::kTeamSteps);
        for (const auto [first, storage] : {std::pair{EDGES_IN_ROWS, detail::EdgeStorage::ROWS},
                                            std::pair{EDGES_IN_TABLE, detail::EdgeStorage::TABLE}}) {
            for (std::uint32_t wide = 0; wide < 2; ++wide) {
                write_run(out, c, first + wide, [&] {
                    const auto keys = wide == 1 ? detail::ReducerKeys::WIDE : detail::ReducerKeys::AUTO;
                    return detail::compute_rips_cohomology_with_keys(graph, c.max_dim, c.radius, keys, {},
                                                                     detail::ConeCut::CUT, storage)
                        .pairs;
                });
            }
        }
    }
    write_run(out, c, ENCLOSING_RADIUS, [&] {
        return std::vector<vp::PersistencePair>{
            {vp::enclosing_radius(c.points.data(), c.dimension, c.n, c.radius), 0.0, 0}};
    });
    if (!forced) return;
    const int before = omp_get_max_threads();
    for (const auto [first, threads] : {std::pair{FORCED_TEAM_3, 3}, std::pair{FORCED_TEAM_8, 8}}) {
        omp_set_num_threads(threads);
        detail::ParallelThresholds every_phase;
        every_phase.work = 0.0;
        reducer_runs(first, 0.0, every_phase);
    }
    write_run(out, c, FORCED_ENCLOSING_RADIUS, [&] {
        return std::vector<vp::PersistencePair>{
            {vp::enclosing_radius(c.points.data(), c.dimension, c.n, c.radius, 0.0), 0.0, 0}};
    });
    omp_set_num_threads(before);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: rips_pair_dump CLOUDS OUT [--forced]\n";
        return 2;
    }
    const bool forced = argc > 3 && std::strcmp(argv[3], "--forced") == 0;
    std::ifstream in(argv[1], std::ios::binary);
    std::ofstream out(argv[2], std::ios::binary);
    if (!in || !out) {
        std::cerr << "cannot open the files\n";
        return 2;
    }
    Cloud c;
    while (read(in, c.id)) {
        read(in, c.n);
        read(in, c.dimension);
        read(in, c.radius);
        read(in, c.max_dim);
        c.points.resize(static_cast<std::size_t>(c.n) * c.dimension);
        in.read(reinterpret_cast<char*>(c.points.data()),
                static_cast<std::streamsize>(c.points.size() * sizeof(double)));
        dump(c, forced, out);
    }
    return out ? 0 : 1;
}
