#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "persistence/engine/fingerprint.hpp"
#include "persistence/platform/determinism_contract.hpp"
#include "persistence/values/persistence_result.hpp"

namespace vorta::persistence {

// One persistence pair as the engine hands it out: key (dimension clamped below
// at 0, index of the pair in the pipeline's list) and persistence.
struct EngineFeature {
    std::array<std::uint64_t, 2> key{};
    double value = 0.0;
};

struct ErrorRecord {
    std::string message;
    std::int32_t code = 0;
};

template <typename Point, typename Scalar>
class PH5PH6Engine;

template <typename Point, typename Scalar>
void fingerprint_input(PH5PH6Engine<Point, Scalar>& engine, const std::vector<Point>& rows,
                       std::uint64_t max_dimension);

Fingerprint fingerprint_output(const std::vector<EngineFeature>& features);

// A stateful front end to the canonical pipeline: every run checks and
// flattens the rows, fingerprints input and output, and records metrics and at
// most one failure of that run. A run never throws for bad input or a failed
// computation; only allocation failures escape.
template <typename Point, typename Scalar>
class PH5PH6Engine {
public:
    struct Config {
        double numerical_tolerance = 1e-12;
        std::uint64_t max_iterations = 10000;
        bool validate_results = true;
        DeterminismLevel determinism_level = DeterminismLevel::STANDARD;
        bool require_bitwise_reproducibility = false;
        bool enable_checksum_validation = true;
        std::string computation_id;
        std::array<std::uint64_t, 8> seeds{42, 43, 44, 45, 46, 47, 48, 49};
    };

    struct ComputationMetrics {
        double computation_time_ms = 0.0;
        std::uint64_t peak_memory_bytes = 0;
        std::uint64_t original_simplices = 0;
        std::uint64_t final_simplices = 0;
        double compression_ratio = 1.0;
        double quality_score = 1.0;
        bool passed_stability_checks = true;
        std::uint64_t numerical_errors = 0;
        Fingerprint input_fingerprint{};
        Fingerprint output_fingerprint{};
        std::array<std::uint8_t, 16> contract_seed{};
        DeterminismLevel determinism_level = DeterminismLevel::STANDARD;
        bool checksum_validation_passed = true;
        std::vector<std::string> notes;
    };

    static constexpr std::size_t max_error_records = 128;

    explicit PH5PH6Engine(const Config& config);

    using Features = std::optional<std::vector<EngineFeature>>;

    Features compute_persistence_cohomology(const std::vector<Point>& rows, std::uint64_t max_dimension);
    Features compute_persistence_compressed_witness(const std::vector<Point>& rows, std::uint64_t max_dimension);
    Features compute_persistence_block_sparse(const std::vector<Point>& rows, std::uint64_t max_dimension);
    Features compute_persistence_hybrid(const std::vector<Point>& rows, std::uint64_t max_dimension);

    ComputationMetrics get_computation_metrics() const { return metrics_; }
    bool has_errors() const { return !error_log_.empty(); }
    std::string get_last_error() const;

    bool validate_deterministic_result(const std::vector<Point>& rows, std::uint64_t max_dimension);
    bool run_stability_test(const std::vector<Point>& rows, std::uint64_t max_dimension, std::uint64_t num_runs);

    Features run_canonical_engine(const std::vector<Point>& rows, std::uint64_t max_dimension, PersistenceFn fn);

    // Appends to the log, dropping the oldest record beyond 128.
    void record_error(const std::string& message, std::int32_t code);

    const Config& config() const { return config_; }
    const DeterminismContract& contract() const { return contract_; }
    const std::vector<ErrorRecord>& error_log() const { return error_log_; }
    const std::array<std::uint64_t, 8>& seeds() const { return seeds_; }

private:
    friend void fingerprint_input<Point, Scalar>(PH5PH6Engine& engine, const std::vector<Point>& rows,
                                                 std::uint64_t max_dimension);

    Config config_;
    ComputationMetrics metrics_;
    DeterminismContract contract_;
    std::vector<ErrorRecord> error_log_;
    std::array<std::uint64_t, 8> seeds_;
};

// Throws std::invalid_argument for a tolerance that is not finite and
// non-negative, or a zero iteration limit.
template <typename Point, typename Scalar>
std::unique_ptr<PH5PH6Engine<Point, Scalar>> make_engine(const typename PH5PH6Engine<Point, Scalar>::Config& config);

// The one instance the system uses: a point is its vector of coordinates.
using PointRowEngine = PH5PH6Engine<std::vector<double>, double>;

extern template class PH5PH6Engine<std::vector<double>, double>;
extern template void fingerprint_input<std::vector<double>, double>(PointRowEngine&,
                                                                    const std::vector<std::vector<double>>&,
                                                                    std::uint64_t);
extern template std::unique_ptr<PointRowEngine> make_engine<std::vector<double>, double>(const PointRowEngine::Config&);

}  // namespace vorta::persistence
