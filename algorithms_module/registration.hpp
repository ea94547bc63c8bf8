#pragma once

#include <pybind11/pybind11.h>

namespace vorta::algorithms_module {

namespace py = pybind11;

// Each family registers its F (float32) then its D (float64) variant, in the
// order of define_module; companion names are joined from a prefix and the
// main name.

void define_module(py::module_& m);

void bind_distance_matrix_computers(py::module_& m);
void bind_knn_computers(py::module_& m);
void bind_mapper_algorithms(py::module_& m);
void bind_diagram_conv1d_layers(py::module_& m);
void bind_pairwise_distances_function(py::module_& m);
void bind_knn_function(py::module_& m);

}  // namespace vorta::algorithms_module
