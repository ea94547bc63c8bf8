/*
 * Registers KNNComputer for float and double with Python: its algorithm and metric enumerations,
 * its config, its result class and the computer itself, each name carrying the variant suffix.
 * compute finds the k nearest neighbours within one validated point set. compute_query finds them
 * for each query among a validated reference set that shares dim. Both return the Result directly.
 * Python reads its distances and indices as lists, or through to_numpy as two n_points by k
 * arrays.
 */
#include <pybind11/stl.h>

#include <string>

#include "algorithms/knn/knn.hpp"
#include "algorithms_module/array_arguments.hpp"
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
void bind_knn_computer(py::module_& m) {
    using Computer = algorithms::KNNComputer<T>;
    using Config = typename Computer::Config;
    using Result = typename Computer::Result;
    using Algorithm = typename Config::Algorithm;
    using Metric = typename Config::Metric;
    const std::string name = std::string("KNNComputer") + variant_suffix<T>();

    py::enum_<Algorithm> algorithm(m, (std::string("KNNAlgorithm") + name).c_str());
    // BRUTE_FORCE is the only algorithm value exposed.
    algorithm.value("BRUTE_FORCE", Algorithm::BRUTE_FORCE);
    bindings::take_values_as_numbers(algorithm);
    py::enum_<Metric> metric(m, (std::string("KNNMetric") + name).c_str());
    // Unlike the distance computer's metric enumeration, this one has no CHEBYSHEV value.
    metric.value("EUCLIDEAN", Metric::EUCLIDEAN).value("MANHATTAN", Metric::MANHATTAN).value("COSINE", Metric::COSINE);
    bindings::take_values_as_numbers(metric);

    py::class_<Config> config_class(m, (std::string("KNNConfig") + name).c_str());
    config_class.def(py::init<>())
        .def_property("k", field_getter<StrictUnsigned>(&Config::k), field_setter<StrictUnsigned>(&Config::k))
        .def_property(
            "algorithm", [](const Config& c) { return c.algorithm; }, [](Config& c, Algorithm v) { c.algorithm = v; })
        .def_property(
            "metric", [](const Config& c) { return c.metric; }, [](Config& c, Metric v) { c.metric = v; });
    def_readwrite_as<Flag>(config_class, "use_openmp", &Config::use_openmp);

    py::class_<Result>(m, (std::string("KNNResult") + name).c_str())
        .def_property_readonly("distances", [](const Result& r) { return r.distances; })
        .def_property_readonly("indices", [](const Result& r) { return r.indices; })
        .def_property_readonly("n_points", field_getter<StrictUnsigned>(&Result::n_points))
        .def_property_readonly("k", field_getter<StrictUnsigned>(&Result::k))
        .def("to_numpy", [](const Result& r) {
            // new_numpy_array throws std::runtime_error unless n_points * k equals the vector's
            // size; 10 points with k = 3 need 30 entries. Both arrays are fresh copies.
            auto indices = make_numpy_array<std::uint64_t>(r.indices.data(), r.indices.size(), {r.n_points, r.k});
            auto distances = make_numpy_array<T>(r.distances.data(), r.distances.size(), {r.n_points, r.k});
            // The tuple order is distances first, then indices.
            return py::make_tuple(std::move(distances), std::move(indices));
        });

    py::class_<Computer>(m, name.c_str())
        .def(py::init([](const Config& config) { return Computer(config); }), py::arg("config").none(false) = Config())
        .def(
            "compute",
            [](const Computer& self, ArrayArg<T> points, StrictUnsigned n_points, StrictUnsigned dim) {
                // The view holds the converted array for the whole call, so the span passed to
                // compute stays valid while the neighbours are found.
                const auto view = validate_point_array<T>(std::move(points), n_points, dim, "points");
                return self.compute({view.data, view.count}, n_points, dim);
            },
            "Compute k-NN for all points", py::arg("points"), py::arg("n_points"), py::arg("dim"))
        .def(
            "compute_query",
            [](const Computer& self, ArrayArg<T> reference, StrictUnsigned n_ref, ArrayArg<T> queries,
               StrictUnsigned n_query, StrictUnsigned dim) {
                // reference is validated before queries, so a failure in both names reference;
                // both must match the same dim.
                const auto ref = validate_point_array<T>(std::move(reference), n_ref, dim, "reference");
                const auto q = validate_point_array<T>(std::move(queries), n_query, dim, "queries");
                // Each of the n_query queries is matched against the n_ref reference points.
                return self.compute_query({ref.data, ref.count}, n_ref, {q.data, q.count}, n_query, dim);
            },
            py::arg("reference"), py::arg("n_ref"), py::arg("queries"), py::arg("n_query"), py::arg("dim"));
}

}  // namespace

void bind_knn_computers(py::module_& m) {
    // Both variants share the module and differ only in the suffix of their names.
    bind_knn_computer<float>(m);
    bind_knn_computer<double>(m);
}

}  // namespace vorta::algorithms_module
