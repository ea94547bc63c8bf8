/*
 * Exposes a point-row persistence engine to Python as PH5PH6Engine, with a configuration class and
 * a read-only metrics class. Each compute method checks max_dimension, copies the points into
 * owned rows and calls the engine member fixed by its template argument. It then turns the feature
 * vector into a list of (key list, value) tuples. A failed result raises from the engine's
 * recorded error: invalid_argument when the newest log entry is INVALID_INPUT, runtime_error
 * otherwise. Errors and metrics stay on the engine object between calls and are read back through
 * get_last_error, has_errors and get_computation_metrics.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings_common/field_property.hpp"
#include "bindings_common/flag.hpp"
#include "bindings_common/number.hpp"
#include "bindings_common/strict_integer.hpp"
#include "persistence/engine/ph5ph6_engine.hpp"
#include "persistence_module/point_arguments.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

namespace {

using bindings::def_readwrite_as;
using bindings::field_getter;
using bindings::field_setter;
using bindings::Flag;
using bindings::Number;
using bindings::StrictUnsigned;
using persistence::EngineFeature;
using Engine = persistence::PointRowEngine;
using Config = Engine::Config;
using Metrics = Engine::ComputationMetrics;
using Rows = std::vector<std::vector<double>>;
using Member = Engine::Features (Engine::*)(const Rows&, std::uint64_t);

// Called only after a compute member returned a result that tests false. The message comes from
// the engine's last error, with an empty one or the "No errors recorded" text replaced by a
// generic message.
[[noreturn]] void raise_engine_error(const Engine& engine) {
    std::string message = engine.get_last_error();
    if (message.empty() || message == "No errors recorded") message = "PH5/PH6 persistence computation failed";
    // Input the engine refuses (beyond the checks made here) is the caller's error.
    const auto& log = engine.error_log();
    // Only the newest log entry decides the exception type; an empty log gives runtime_error.
    if (!log.empty() && log.back().code == persistence::ErrorCode::INVALID_INPUT) throw std::invalid_argument(message);
    throw std::runtime_error(message);
}

// Each feature becomes a tuple of a Python list of its integer key entries and its float value,
// e.g. key {0, 3} with value 1.5 gives ([0, 3], 1.5), in the engine's order.
py::list features_to_list(const std::vector<EngineFeature>& features) {
    py::list out;
    for (const EngineFeature& f : features) {
        py::list key;
        for (const std::uint64_t k : f.key) key.append(py::int_(k));
        out.append(py::make_tuple(std::move(key), py::float_(f.value)));
    }
    return out;
}

// Runs before any point conversion, so a call with both a zero max_dimension and bad points
// reports max_dimension.
void check_max_dimension(std::uint64_t max_dimension) {
    if (max_dimension == 0) throw std::invalid_argument("max_dimension must be positive");
}

// Member is a pointer-to-member template argument, so one body serves all four compute bindings
// with no runtime dispatch.
template <Member member>
py::list compute(Engine& engine, const py::object& points, StrictUnsigned max_dimension) {
    check_max_dimension(max_dimension);
    Engine::Features r;
    {
        // The inner block frees the copied rows as soon as the engine returns, before the result
        // list is built.
        const Rows rows = to_point_rows(points);
        r = (engine.*member)(rows, max_dimension);
    }
    if (!r) raise_engine_error(engine);
    return features_to_list(*r);
}

}  // namespace

void bind_ph5ph6_engine(py::module_& m) {
    py::class_<Config> config_class(m, "PH5PH6Config");
    config_class.def(py::init<>());
    def_readwrite_as<Number<double>>(config_class, "numerical_tolerance", &Config::numerical_tolerance)
        .def_property("max_iterations", field_getter<StrictUnsigned>(&Config::max_iterations),
                      field_setter<StrictUnsigned>(&Config::max_iterations));
    def_readwrite_as<Flag>(config_class, "validate_results", &Config::validate_results);
    def_readwrite_as<Flag>(config_class, "require_bitwise_reproducibility", &Config::require_bitwise_reproducibility);
    def_readwrite_as<Flag>(config_class, "enable_checksum_validation", &Config::enable_checksum_validation)
        .def_readwrite("computation_id", &Config::computation_id);

    py::class_<Metrics>(m, "PH5PH6Metrics")
        .def_readonly("computation_time_ms", &Metrics::computation_time_ms)
        .def_readonly("peak_memory_bytes", &Metrics::peak_memory_bytes)
        .def_readonly("original_simplices", &Metrics::original_simplices)
        .def_readonly("final_simplices", &Metrics::final_simplices)
        .def_readonly("compression_ratio", &Metrics::compression_ratio)
        .def_readonly("quality_score", &Metrics::quality_score)
        .def_readonly("passed_stability_checks", &Metrics::passed_stability_checks)
        .def_readonly("numerical_errors", &Metrics::numerical_errors)
        .def_readonly("checksum_validation_passed", &Metrics::checksum_validation_passed);

    // The default configuration lives as long as the module.
    py::object default_config = py::cast(Config{});
    // The constructor takes a PH5PH6Config, defaulting to the object cast above, and make_engine
    // builds the engine over std::vector<double> rows of double values.
    py::class_<Engine>(m, "PH5PH6Engine")
        .def(py::init(
                 [](const Config& config) { return persistence::make_engine<std::vector<double>, double>(config); }),
             py::arg("config") = default_config)
        .def("compute_persistence_cohomology", &compute<&Engine::compute_persistence_cohomology>, py::arg("points"),
             py::arg("max_dimension"))
        .def("compute_persistence_compressed_witness", &compute<&Engine::compute_persistence_compressed_witness>,
             py::arg("points"), py::arg("max_dimension"))
        .def("compute_persistence_block_sparse", &compute<&Engine::compute_persistence_block_sparse>, py::arg("points"),
             py::arg("max_dimension"))
        .def("compute_persistence_hybrid", &compute<&Engine::compute_persistence_hybrid>, py::arg("points"),
             py::arg("max_dimension"))
        .def("get_computation_metrics", &Engine::get_computation_metrics)
        .def("has_errors", &Engine::has_errors)
        .def("get_last_error", &Engine::get_last_error)
        .def(
            "validate_deterministic_result",
            [](Engine& engine, const py::object& points, StrictUnsigned max_dimension) {
                // Same checks and row copy as compute, but the engine's own return value goes back
                // unchanged rather than a feature list.
                check_max_dimension(max_dimension);
                const Rows rows = to_point_rows(points);
                return engine.validate_deterministic_result(rows, max_dimension);
            },
            py::arg("points"), py::arg("max_dimension"))
        .def(
            "run_stability_test",
            [](Engine& engine, const py::object& points, StrictUnsigned max_dimension, StrictUnsigned num_runs) {
                check_max_dimension(max_dimension);
                // num_runs defaults to 10 and must be positive; max_dimension is checked first, so
                // with both zero the max_dimension message wins.
                if (num_runs == 0) throw std::invalid_argument("num_runs must be positive");
                const Rows rows = to_point_rows(points);
                return engine.run_stability_test(rows, max_dimension, num_runs);
            },
            py::arg("points"), py::arg("max_dimension"), py::arg("num_runs") = StrictUnsigned(10));
}

}  // namespace vorta::persistence_module
