#pragma once

#include <pybind11/pybind11.h>

#include "persistence/values/persistence_result.hpp"

namespace vorta::persistence_module {

namespace py = pybind11;

// The result dictionary: "pairs" as (birth, death, dimension) tuples,
// "betti_numbers" and "diagnostics".
py::dict result_to_dict(const persistence::PersistenceResult& result);

}  // namespace vorta::persistence_module
