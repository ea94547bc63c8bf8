#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/values/persistence_options.hpp"

namespace vorta::persistence_module {

namespace py = pybind11;

// A validated point argument: a C-contiguous float64 array that keeps the
// buffer alive while the engine reads `rows` x `cols` coordinates at `data`.
struct PointMatrix {
    py::array_t<double> array = py::array_t<double>(0);
    const double* data = nullptr;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

// Throws std::invalid_argument for a max_radius or error_tolerance that no
// computation accepts.
void check_options(const persistence::PersistenceOptions& options);

// Any object that NumPy turns into a two-dimensional array of numbers; a
// C-contiguous float64 array is used in place.
PointMatrix to_point_matrix(const py::object& points);

void check_point_values(const double* data, std::size_t count, std::uint64_t rows, std::uint64_t cols);

// Owned copies of the point rows.
std::vector<std::vector<double>> to_point_rows(const py::object& points);

}  // namespace vorta::persistence_module
