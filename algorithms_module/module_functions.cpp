#include <cstdint>

#include "algorithms/distance/distance_matrix.hpp"
#include "algorithms/knn/knn.hpp"
#include "algorithms_module/array_arguments.hpp"
#include "algorithms_module/registration.hpp"
#include "bindings_common/strict_integer.hpp"

namespace vorta::algorithms_module {

using bindings::StrictUnsigned;

void bind_pairwise_distances_function(py::module_& m) {
    m.def(
        "pairwise_distances",
        [](ArrayArg<float> points, StrictUnsigned n_points, StrictUnsigned dim) {
            const algorithms::DistanceMatrixComputer<float> computer{};
            const auto view = validate_point_array<float>(std::move(points), n_points, dim, "points");
            const auto matrix = computer.compute({view.data, view.count}, n_points, dim);
            return make_numpy_array<float>(matrix.data(), matrix.size(), {n_points, n_points},
                                           computer.config.use_openmp);
        },
        "Compute pairwise distance matrix (convenience function)", py::arg("points"), py::arg("n_points"),
        py::arg("dim"));
}

void bind_knn_function(py::module_& m) {
    m.def(
        "knn",
        [](ArrayArg<float> points, StrictUnsigned n_points, StrictUnsigned dim, StrictUnsigned k) {
            algorithms::KNNComputer<float>::Config config;
            config.k = k;
            const algorithms::KNNComputer<float> computer(config);
            const auto view = validate_point_array<float>(std::move(points), n_points, dim, "points");
            const auto result = computer.compute({view.data, view.count}, n_points, dim);
            auto indices =
                make_numpy_array<std::uint64_t>(result.indices.data(), result.indices.size(), {n_points, result.k});
            auto distances = make_numpy_array<float>(result.distances.data(), result.distances.size(),
                                                     {n_points, result.k});
            return py::make_tuple(std::move(distances), std::move(indices));
        },
        "Compute k-nearest neighbors (convenience function)", py::arg("points"), py::arg("n_points"), py::arg("dim"),
        py::arg("k") = StrictUnsigned(5));
}

}  // namespace vorta::algorithms_module
