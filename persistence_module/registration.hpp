#pragma once

#include <pybind11/pybind11.h>

namespace vorta::persistence_module {

namespace py = pybind11;

// One registration call per family, run by define_module in this order.
void bind_persistence_enums(py::module_& m);
void bind_persistence_options(py::module_& m);
void bind_persistence_functions(py::module_& m);
void bind_update_persistence(py::module_& m);
void bind_ph5ph6_engine(py::module_& m);
void bind_determinism_seed(py::module_& m);

void define_module(py::module_& m);

}  // namespace vorta::persistence_module
