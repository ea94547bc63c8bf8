/*
 * Computes persistence pairs for a point cloud. Options are checked first, then the points through
 * check_rips_input, then rips_persistence runs. Very short finite pairs are always dropped, and in
 * APPROX mode so are finite pairs shorter than the tolerance. The result then gets its Betti
 * numbers and counters. A thrown invalid_argument becomes INVALID_INPUT, and any other
 * std::exception becomes COMPUTATION_FAILED. The canonical_* entry points only adjust options
 * before calling compute_canonical_persistence.
 */
#include "persistence/canonical_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/values/betti_numbers.hpp"

namespace vorta::persistence {

namespace {

Result<PersistenceResult> invalid(const char* message) { return {ErrorCode::INVALID_INPUT, message}; }

// The refusal of a throwing input check as an INVALID_INPUT result.
template <typename Check>
Result<PersistenceResult> checked(Check&& check) {
    // Only invalid_argument is caught, so any other exception thrown by a check passes through to
    // the caller; on success the empty result serves only as an ok() signal.
    try {
        check();
    } catch (const std::invalid_argument& e) {
        return invalid(e.what());
    }
    return PersistenceResult{};
}

Result<PersistenceResult> with_max_dim_at_most(std::span<const double> points, std::size_t dimension,
                                               const PersistenceOptions& options, std::size_t limit) {
    PersistenceOptions capped = options;
    // For example, max_dim 7 with limit 4 runs at 4, while max_dim 2 stays at 2.
    capped.max_dim = std::min<std::size_t>(capped.max_dim, limit);
    return compute_canonical_persistence(points, dimension, capped);
}

bool is_finite_pair(const PersistencePair& p) { return p.death != std::numeric_limits<double>::infinity(); }

}  // namespace

Result<PersistenceResult> validate_persistence_options(const PersistenceOptions& options) {
    if (auto r = checked([&] { check_max_radius(options.max_radius); }); !r.ok()) return r;
    const double tol = options.error_tolerance;
    if (!std::isfinite(tol) || tol < 0.0) return invalid("persistence error_tolerance must be finite and non-negative");
    return PersistenceResult{};
}

Result<PersistenceResult> validate_persistence_points(std::span<const double> points, std::size_t dimension) {
    return checked([&] { check_rips_points(points, dimension); });
}

Result<PersistenceResult> compute_canonical_persistence(std::span<const double> points, std::size_t dimension,
                                                        const PersistenceOptions& options) {
    if (auto r = validate_persistence_options(options); r.code() != ErrorCode::SUCCESS) return r;
    PersistenceEngineConfig config;
    config.max_dim = options.max_dim;
    config.max_radius = options.max_radius;
    config.threads = options.threads;
    config.strategy = RipsStrategy::AUTO;
    // The one check of the points (and of max_dim) on the way to the paths.
    std::optional<CheckedRipsInput> input;
    // The checked input is built inside the lambda, so it is held in an optional that gets its
    // value only if the check passes.
    if (auto r = checked([&] { input.emplace(check_rips_input(points, dimension, config)); }); !r.ok()) return r;

    // Timing starts after all checks, so elapsed_ms covers the computation and the filtering
    // below.
    const auto t0 = std::chrono::steady_clock::now();

    std::vector<PersistencePair> pairs;
    try {
        pairs = rips_persistence(*input);
    } catch (const std::invalid_argument& e) {
        return invalid(e.what());
    } catch (const std::exception& e) {
        return {ErrorCode::COMPUTATION_FAILED, e.what()};
    }

    // Pairs with infinite death are always kept. For example, birth 0.5 and death 0.5 + 1e-13
    // gives a lifetime below 1e-12, so the pair is dropped.
    std::erase_if(pairs,
                  [](const PersistencePair& p) { return is_finite_pair(p) && std::fabs(p.death - p.birth) < 1e-12; });
    const bool approx = options.mode == PersistenceMode::APPROX;
    if (approx) {
        const double tol = options.error_tolerance;
        // The test is strict: with tol 0.1, a lifetime of exactly 0.1 is kept and one of 0.05 is
        // dropped.
        std::erase_if(
            pairs, [tol](const PersistencePair& p) { return is_finite_pair(p) && tol > std::fabs(p.death - p.birth); });
    }

    PersistenceResult out;
    // Betti numbers are taken from the filtered pairs, so dropped pairs do not count.
    out.betti_numbers = compute_betti_numbers(pairs);
    const std::uint64_t kept = pairs.size();
    out.pairs = std::move(pairs);
    out.operations = kept;
    out.pair_count = kept;
    // Eight bytes per coordinate plus 32 per kept pair; for example, 100 coordinates and 10 pairs
    // give 8 * (100 + 40) = 1120.
    out.memory_bytes = 8 * (static_cast<std::uint64_t>(points.size()) + 4 * kept);
    out.backend = static_cast<std::int32_t>(options.backend);
    out.mode = static_cast<std::int32_t>(options.mode);
    out.approximation_applied = approx;
    out.approximation_tolerance = options.error_tolerance;

    const auto t1 = std::chrono::steady_clock::now();
    out.elapsed_ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) / 1e6;
    return out;
}

Result<PersistenceResult> canonical_cohomology(std::span<const double> points, std::size_t dimension,
                                               const PersistenceOptions& options) {
    PersistenceOptions changed = options;
    // The engine config carries no backend, so here the change only reaches out.backend.
    changed.backend = PersistenceBackend::CPU_ADAPTIVE_ACCELERATION;
    return compute_canonical_persistence(points, dimension, changed);
}

Result<PersistenceResult> canonical_ph4(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options) {
    return with_max_dim_at_most(points, dimension, options, 4);
}

Result<PersistenceResult> canonical_ph5(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options) {
    return with_max_dim_at_most(points, dimension, options, 5);
}

Result<PersistenceResult> canonical_ph6(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options) {
    return with_max_dim_at_most(points, dimension, options, 6);
}

}  // namespace vorta::persistence
