#pragma once

#include <pybind11/pybind11.h>

namespace vorta::algorithms_module {

namespace py = pybind11;

// Each family is registered by one call per element type, in the order of
// define_module; companion names are joined from a prefix and the main name.

void define_module(py::module_& m);

template <typename T>
void bind_distance_matrix_computer(py::module_& m);
extern template void bind_distance_matrix_computer<float>(py::module_&);
extern template void bind_distance_matrix_computer<double>(py::module_&);

template <typename T>
void bind_knn_computer(py::module_& m);
extern template void bind_knn_computer<float>(py::module_&);
extern template void bind_knn_computer<double>(py::module_&);
template <typename T>
void bind_mapper_algorithm(py::module_& m);
extern template void bind_mapper_algorithm<float>(py::module_&);
extern template void bind_mapper_algorithm<double>(py::module_&);

template <typename T>
void bind_diagram_conv1d(py::module_& m);
extern template void bind_diagram_conv1d<float>(py::module_&);
extern template void bind_diagram_conv1d<double>(py::module_&);

void bind_pairwise_distances_function(py::module_& m);
void bind_knn_function(py::module_& m);

}  // namespace vorta::algorithms_module
