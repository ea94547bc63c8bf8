#include <span>
#include <stdexcept>

#include "persistence/canonical_pipeline.hpp"
#include "persistence_module/point_arguments.hpp"
#include "persistence_module/registration.hpp"
#include "persistence_module/result_dict.hpp"

namespace vorta::persistence_module {

namespace {

using persistence::PersistenceFn;
using persistence::PersistenceOptions;

// Common body of the compute functions: options first, then points, so a call
// with both bad reports the options.
py::dict run_compute(const py::object& points, const PersistenceOptions& options, PersistenceFn fn) {
    check_options(options);
    const PointMatrix m = to_point_matrix(points);
    const auto result = fn(std::span<const double>(m.data, m.rows * m.cols), m.cols, options);
    // The engine's own input checks refuse what the checks above let through
    // (coordinates beyond the distance range, max_dim beyond int32).
    if (result.code() == persistence::ErrorCode::INVALID_INPUT) throw std::invalid_argument(result.error().message);
    if (result.code() != 0) throw std::runtime_error(result.error().message);
    return result_to_dict(result.value());
}

template <PersistenceFn fn>
void def_compute(py::module_& m, const char* name) {
    // Each function holds its own default options object for the module's life.
    py::object defaults = py::cast(PersistenceOptions{});
    m.def(
        name,
        [](const py::object& points, const PersistenceOptions& options) { return run_compute(points, options, fn); },
        py::arg("points"), py::arg("options") = defaults);
}

}  // namespace

void bind_persistence_functions(py::module_& m) {
    def_compute<persistence::compute_canonical_persistence>(m, "compute_persistence");
    def_compute<persistence::canonical_ph4>(m, "compute_persistence_ph4");
    def_compute<persistence::canonical_ph5>(m, "compute_persistence_ph5");
    def_compute<persistence::canonical_ph6>(m, "compute_persistence_ph6");
    def_compute<persistence::canonical_cohomology>(m, "compute_persistence_cohomology");
}

}  // namespace vorta::persistence_module
