#pragma once

#include <pybind11/pybind11.h>

namespace vorta::algorithms_module {

namespace py = pybind11;

// Each family is registered by one call per element type, in the order of
// define_module; companion names are joined from a prefix and the main name.

void define_module(py::module_& m);

}  // namespace vorta::algorithms_module
