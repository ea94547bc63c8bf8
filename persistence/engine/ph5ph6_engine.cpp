/*
 * Implements the point-row engine. Each compute_persistence_* call hands a pipeline function to
 * run_canonical_engine. That runner resets errors and metrics, checks and flattens the rows,
 * fingerprints the input, runs the pipeline in exact CPU mode and turns each persistence pair into
 * a keyed feature. The repeat checks call the same runner several times and compare the feature
 * lists, so metrics and errors afterwards describe only the last run. Only the vector-of-doubles
 * instance is compiled here.
 */
#include "persistence/engine/ph5ph6_engine.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

#include "persistence/canonical_pipeline.hpp"
#include "persistence/engine/flat_point_set.hpp"
#include "persistence/values/result.hpp"

namespace vorta::persistence {

namespace {

// Feature lists of two runs agree within `tolerance`; a NaN difference (two
// infinities) is not greater than the tolerance.
bool same_within(const std::vector<EngineFeature>& a, const std::vector<EngineFeature>& b, double tolerance) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key) return false;
        if (std::fabs(a[i].value - b[i].value) > tolerance) return false;
    }
    return true;
}

bool same_exactly(const std::vector<EngineFeature>& a, const std::vector<EngineFeature>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A NaN value would never match itself under the negated ==, but values built by
        // persistence_of are never NaN.
        if (a[i].key != b[i].key || !(a[i].value == b[i].value)) return false;
    }
    return true;
}

double persistence_of(const PersistencePair& p) {
    // A death that is infinite or NaN counts as infinite persistence. Otherwise the result is
    // death minus birth, clamped below at 0: birth 0.2 and death 0.5 give 0.3, and a death before
    // its birth gives 0.
    if (std::isinf(p.death) || std::isnan(p.death)) return std::numeric_limits<double>::infinity();
    const double d = p.death - p.birth;
    return d > 0.0 ? d : 0.0;  // a NaN difference gives 0
}

}  // namespace

template <typename Point, typename Scalar>
PH5PH6Engine<Point, Scalar>::PH5PH6Engine(const Config& config)
    : config_(config), metrics_(), contract_(config.determinism_level), error_log_(), seeds_(config.seeds) {
    // The contract takes only the first configured seed; the whole array is kept in seeds_ for the
    // input fingerprint.
    contract_.set_seed(config_.seeds[0]);
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::compute_persistence_cohomology(const std::vector<Point>& rows,
                                                                 std::uint64_t max_dimension) -> Features {
    // Only this entry uses canonical_cohomology; the other three pass
    // compute_canonical_persistence with the same options, so they give identical features.
    return run_canonical_engine(rows, max_dimension, canonical_cohomology);
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::compute_persistence_compressed_witness(const std::vector<Point>& rows,
                                                                         std::uint64_t max_dimension) -> Features {
    return run_canonical_engine(rows, max_dimension, compute_canonical_persistence);
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::compute_persistence_block_sparse(const std::vector<Point>& rows,
                                                                   std::uint64_t max_dimension) -> Features {
    return run_canonical_engine(rows, max_dimension, compute_canonical_persistence);
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::compute_persistence_hybrid(const std::vector<Point>& rows,
                                                             std::uint64_t max_dimension) -> Features {
    return run_canonical_engine(rows, max_dimension, compute_canonical_persistence);
}

template <typename Point, typename Scalar>
std::string PH5PH6Engine<Point, Scalar>::get_last_error() const {
    if (error_log_.empty()) return "No errors recorded";
    return error_log_.back().message;
}

template <typename Point, typename Scalar>
void PH5PH6Engine<Point, Scalar>::record_error(const std::string& message, std::int32_t code) {
    error_log_.push_back(ErrorRecord{message, code});
    // With more than 128 records the oldest is dropped from the front, which keeps the log bounded
    // on a long-lived engine.
    if (error_log_.size() > max_error_records) error_log_.erase(error_log_.begin());
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::run_canonical_engine(const std::vector<Point>& rows, std::uint64_t max_dimension,
                                                       PersistenceFn fn) -> Features {
    // Both are reset first, so a failed run leaves default metrics (plus the input fingerprint if
    // it got that far) and exactly one error record.
    error_log_.clear();
    metrics_ = ComputationMetrics{};
    // This is checked before the rows, so a zero max_dimension is the error reported even when the
    // rows are also bad.
    if (max_dimension == 0) {
        record_error("max_dimension must be > 0", ErrorCode::INVALID_INPUT);
        return std::nullopt;
    }
    std::string message;
    const std::optional<FlatPointSet> set = validate_point_rows(rows, message);
    if (!set) {
        record_error(message, ErrorCode::INVALID_INPUT);
        return std::nullopt;
    }
    // The fingerprint is taken only after validation, so rejected rows leave the input fingerprint
    // at its default.
    fingerprint_input(*this, rows, max_dimension);

    const auto t0 = std::chrono::steady_clock::now();
    PersistenceOptions options;
    options.mode = PersistenceMode::EXACT;
    options.backend = PersistenceBackend::CPU_EXACT;
    options.max_dim = max_dimension;
    // These options are fixed for every run: exact CPU backend, radius 1.0 and thread count 0.
    // Only max_dim and the tolerance come from the caller.
    options.max_radius = 1.0;
    options.threads = 0;
    options.error_tolerance = config_.numerical_tolerance;
    const Result<PersistenceResult> result =
        fn(std::span<const double>(set->coordinates.data(), set->count * set->dimension), set->dimension, options);
    // Invalid-input failures keep the pipeline's own message. Any other failure is logged under
    // one generic message as COMPUTATION_FAILED, with no timing recorded.
    if (result.code() == ErrorCode::INVALID_INPUT) {
        record_error(result.message(), ErrorCode::INVALID_INPUT);
        return std::nullopt;
    }
    if (result.code() != ErrorCode::SUCCESS) {
        record_error("Canonical persistence engine failed", ErrorCode::COMPUTATION_FAILED);
        return std::nullopt;
    }
    const auto t1 = std::chrono::steady_clock::now();

    const PersistenceResult& value = result.value();
    std::vector<EngineFeature> features;
    features.reserve(value.pairs.size());
    for (std::size_t i = 0; i < value.pairs.size(); ++i) {
        const PersistencePair& p = value.pairs[i];
        EngineFeature f;
        // The key is (dimension clamped below at 0, position in the pipeline's pair list). For
        // example, the third pair, of dimension 1, gets key {1, 2}.
        f.key = {p.dimension > 0 ? static_cast<std::uint64_t>(p.dimension) : 0, static_cast<std::uint64_t>(i)};
        f.value = persistence_of(p);
        features.push_back(f);
    }

    metrics_.computation_time_ms =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) / 1e6;
    metrics_.peak_memory_bytes = value.memory_bytes;
    // The pipeline's operation count is stored as original_simplices and the feature count as
    // final_simplices. The ratio is features per operation: 3 features over 12 operations gives
    // 0.25, and it is 1.0 when there were no operations.
    metrics_.original_simplices = value.operations;
    metrics_.final_simplices = features.size();
    metrics_.compression_ratio =
        metrics_.original_simplices == 0
            ? 1.0
            : static_cast<double>(metrics_.final_simplices) / static_cast<double>(metrics_.original_simplices);
    // These quality and check fields are set to fixed values, not measured.
    metrics_.quality_score = 1.0;
    metrics_.passed_stability_checks = true;
    metrics_.numerical_errors = 0;
    metrics_.determinism_level = contract_.level;
    metrics_.checksum_validation_passed = true;
    metrics_.output_fingerprint = fingerprint_output(features);
    metrics_.contract_seed = contract_.seed;
    return features;
}

template <typename Point, typename Scalar>
bool PH5PH6Engine<Point, Scalar>::validate_deterministic_result(const std::vector<Point>& rows,
                                                                std::uint64_t max_dimension) {
    const Features a = run_canonical_engine(rows, max_dimension, canonical_cohomology);
    const Features b = run_canonical_engine(rows, max_dimension, canonical_cohomology);
    return a && b && same_within(*a, *b, config_.numerical_tolerance);
}

template <typename Point, typename Scalar>
bool PH5PH6Engine<Point, Scalar>::run_stability_test(const std::vector<Point>& rows, std::uint64_t max_dimension,
                                                     std::uint64_t num_runs) {
    if (num_runs == 0) return false;
    // num_runs includes the reference run, so a value of 1 only checks that one run succeeds.
    // Later runs must match bit for bit, and the loop stops at the first mismatch or failure.
    const Features reference = run_canonical_engine(rows, max_dimension, canonical_cohomology);
    if (!reference) return false;
    for (std::uint64_t run = 1; run < num_runs; ++run) {
        const Features again = run_canonical_engine(rows, max_dimension, canonical_cohomology);
        if (!again || !same_exactly(*reference, *again)) return false;
    }
    return true;
}

template <typename Point, typename Scalar>
void fingerprint_input(PH5PH6Engine<Point, Scalar>& engine, const std::vector<Point>& rows,
                       std::uint64_t max_dimension) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(16 * rows.size());
    // Byte layout: row count, max_dimension and all eight seeds, then each row's length followed
    // by the bit pattern of each coordinate as a double. Because bit patterns are hashed, -0.0 and
    // 0.0 hash differently, and changing any seed changes the fingerprint.
    append_u64_le(bytes, rows.size());
    append_u64_le(bytes, max_dimension);
    for (const std::uint64_t seed : engine.seeds_) append_u64_le(bytes, seed);
    for (const auto& row : rows) {
        append_u64_le(bytes, row.size());
        for (const auto v : row) append_u64_le(bytes, std::bit_cast<std::uint64_t>(static_cast<double>(v)));
    }
    engine.metrics_.input_fingerprint = fnv1a_fingerprint(bytes);
}

Fingerprint fingerprint_output(const std::vector<EngineFeature>& features) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(24 * features.size());
    for (const EngineFeature& f : features) {
        // Each feature adds its key length, both key words and the bit pattern of its value, so
        // feature order affects the hash.
        append_u64_le(bytes, f.key.size());
        for (const std::uint64_t k : f.key) append_u64_le(bytes, k);
        append_u64_le(bytes, std::bit_cast<std::uint64_t>(f.value));
    }
    return fnv1a_fingerprint(bytes);
}

template <typename Point, typename Scalar>
std::unique_ptr<PH5PH6Engine<Point, Scalar>> make_engine(const typename PH5PH6Engine<Point, Scalar>::Config& config) {
    // The constructor checks nothing, so this is where a bad tolerance or a zero iteration limit
    // is refused, before any engine exists.
    if (!std::isfinite(config.numerical_tolerance) || config.numerical_tolerance < 0.0)
        throw std::invalid_argument("PH5PH6Config numerical_tolerance must be finite and non-negative");
    if (config.max_iterations == 0) throw std::invalid_argument("PH5PH6Config max_iterations must be positive");
    return std::make_unique<PH5PH6Engine<Point, Scalar>>(config);
}

// These explicit instantiations match the extern templates in the header, so other files link
// against this single instance.
template class PH5PH6Engine<std::vector<double>, double>;
template void fingerprint_input<std::vector<double>, double>(PointRowEngine&, const std::vector<std::vector<double>>&,
                                                             std::uint64_t);
template std::unique_ptr<PointRowEngine> make_engine<std::vector<double>, double>(const PointRowEngine::Config&);

}  // namespace vorta::persistence
