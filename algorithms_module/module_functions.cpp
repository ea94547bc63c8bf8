/*
 * Registers two float32 convenience functions, pairwise_distances and knn; each validates a point
 * array, runs the matching core with a default or given configuration and returns new NumPy arrays
 * that the core fills in place.
 */
#include <cstdint>

#include "algorithms/distance/distance_matrix.hpp"
#include "algorithms/knn/knn.hpp"
#include "algorithms_module/array_arguments.hpp"
#include "algorithms_module/numpy_storage.hpp"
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
            // No array exists yet; the core allocates the result through this storage when compute
            // asks for it, e.g. 100 points give a 100 x 100 float32 matrix.
            NumpyMatrix<float> out(n_points, n_points);
            computer.compute({view.data, view.count}, n_points, dim, out);
            // release hands the array's reference to Python and leaves the storage empty.
            return out.release();
        },
        "Compute pairwise distance matrix (convenience function)", py::arg("points"), py::arg("n_points"),
        py::arg("dim"));
}

void bind_knn_function(py::module_& m) {
    m.def(
        "knn",
        [](ArrayArg<float> points, StrictUnsigned n_points, StrictUnsigned dim, StrictUnsigned k) {
            algorithms::KNNComputer<float>::Config config;
            // k is 5 when the caller omits it.
            config.k = k;
            const algorithms::KNNComputer<float> computer(config);
            const auto view = validate_point_array<float>(std::move(points), n_points, dim, "points");
            // Both outputs are n_points x k; the returned tuple is (distances, indices), with the
            // indices as uint64.
            NumpyNeighbours<float> out(n_points);
            computer.compute({view.data, view.count}, n_points, dim, out);
            return out.release();
        },
        "Compute k-nearest neighbors (convenience function)", py::arg("points"), py::arg("n_points"), py::arg("dim"),
        py::arg("k") = StrictUnsigned(5));
}

}  // namespace vorta::algorithms_module
