/*
 * Registers DistanceMatrixComputer for float and double with Python, together with its metric
 * enumeration and config class, each name carrying the variant suffix. compute validates one point
 * array and fills an n_points by n_points matrix. compute_pairwise validates two sets that share
 * dim and fills an n_a by n_b matrix. In both, the validated views keep the converted arrays alive
 * while the computer reads them, and the filled NumpyMatrix is handed to Python through release.
 */
#include <string>

#include "algorithms/distance/distance_matrix.hpp"
#include "algorithms_module/array_arguments.hpp"
#include "algorithms_module/numpy_storage.hpp"
#include "algorithms_module/registration.hpp"
#include "algorithms_module/variant_suffix.hpp"
#include "bindings_common/enum_values.hpp"
#include "bindings_common/field_property.hpp"
#include "bindings_common/flag.hpp"
#include "bindings_common/strict_integer.hpp"

namespace vorta::algorithms_module {

using bindings::def_readwrite_as;
using bindings::field_getter;
using bindings::field_setter;
using bindings::Flag;
using bindings::StrictUnsigned;

namespace {

template <typename T>
void bind_distance_matrix_computer(py::module_& m) {
    using Computer = algorithms::DistanceMatrixComputer<T>;
    using Config = typename Computer::Config;
    using Metric = typename Config::Metric;
    const std::string name = std::string("DistanceMatrixComputer") + variant_suffix<T>();

    py::enum_<Metric> metric(m, (std::string("DistanceMetric") + name).c_str());
    metric.value("EUCLIDEAN", Metric::EUCLIDEAN)
        .value("MANHATTAN", Metric::MANHATTAN)
        .value("COSINE", Metric::COSINE)
        .value("CHEBYSHEV", Metric::CHEBYSHEV);
    bindings::take_values_as_numbers(metric);

    // Enumeration fields read as new values, not as views into the config.
    py::class_<Config> config_class(m, (std::string("DistanceConfig") + name).c_str());
    config_class.def(py::init<>()).def_property(
        "metric", [](const Config& c) { return c.metric; }, [](Config& c, Metric v) { c.metric = v; });
    def_readwrite_as<Flag>(config_class, "use_simd", &Config::use_simd);
    def_readwrite_as<Flag>(config_class, "use_openmp", &Config::use_openmp)
        .def_property("block_size", field_getter<StrictUnsigned>(&Config::block_size),
                      field_setter<StrictUnsigned>(&Config::block_size));

    py::class_<Computer>(m, name.c_str())
        .def(py::init([](const Config& config) { return Computer(config); }), py::arg("config").none(false) = Config())
        .def(
            "compute",
            [](const Computer& self, ArrayArg<T> points, StrictUnsigned n_points, StrictUnsigned dim) {
                // Validation throws before the output matrix is created, so a bad argument
                // allocates no result.
                const auto view = validate_point_array<T>(std::move(points), n_points, dim, "points");
                // The matrix is square in the point count: 100 points give 10000 cells.
                NumpyMatrix<T> out(n_points, n_points);
                self.compute({view.data, view.count}, n_points, dim, out);
                return out.release();
            },
            "Compute full distance matrix", py::arg("points"), py::arg("n_points"), py::arg("dim"))
        .def(
            "compute_pairwise",
            [](const Computer& self, ArrayArg<T> set_a, StrictUnsigned n_a, ArrayArg<T> set_b, StrictUnsigned n_b,
               StrictUnsigned dim) {
                // set_a is checked before set_b, so when both are bad the message names set_a.
                // Both are checked against the same dim.
                const auto a = validate_point_array<T>(std::move(set_a), n_a, dim, "set_a");
                const auto b = validate_point_array<T>(std::move(set_b), n_b, dim, "set_b");
                // There is one row per point of set_a and one column per point of set_b: 3 and 5
                // points give a 3x5 matrix of 15 cells.
                NumpyMatrix<T> out(n_a, n_b);
                self.compute_pairwise({a.data, a.count}, n_a, {b.data, b.count}, n_b, dim, out);
                return out.release();
            },
            py::arg("set_a"), py::arg("n_a"), py::arg("set_b"), py::arg("n_b"), py::arg("dim"));
}

}  // namespace

void bind_distance_matrix_computers(py::module_& m) {
    // Both variants are registered in one module, told apart by the suffix.
    bind_distance_matrix_computer<float>(m);
    bind_distance_matrix_computer<double>(m);
}

}  // namespace vorta::algorithms_module
