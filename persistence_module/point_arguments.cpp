/*
 * Turns a Python points argument into a checked row-major float64 matrix. Float64 ndarrays go
 * straight to from_float64, while other objects pass through as_ndarray first. Both paths check
 * shape, size and finiteness before the data pointer is handed out. to_point_rows copies that
 * matrix into owned nested vectors, and check_options validates max_radius and error_tolerance on
 * their own.
 */
#include "persistence_module/point_arguments.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "bindings_common/array_arg.hpp"

namespace vorta::persistence_module {

namespace {

using bindings::ArrayArg;

// Fills the matrix from a C-contiguous float64 array, whichever way it was made.
PointMatrix from_float64(ArrayArg<double> array) {
    // request(false) asks for a read-only view; the ArrayArg is moved into the PointMatrix so the
    // buffer that data points into stays alive.
    const py::buffer_info view = array.request(false);
    if (view.ndim != 2) throw std::invalid_argument("points must be a 2D array");
    const auto rows = static_cast<std::uint64_t>(view.shape[0]);
    const auto cols = static_cast<std::uint64_t>(view.shape[1]);
    // Zero rows or zero columns are refused, e.g. a (0, 3) or a (4, 0) array.
    if (rows == 0 || cols == 0) throw std::invalid_argument("points cannot be empty");
    const auto* data = static_cast<const double*>(view.ptr);
    check_point_values(data, static_cast<std::size_t>(view.size), rows, cols);
    return PointMatrix{std::move(array), data, rows, cols};
}

}  // namespace

void check_options(const persistence::PersistenceOptions& options) {
    const double r = options.max_radius;
    // Positive infinity passes as an uncapped radius; NaN, negative infinity and negative values
    // are refused, e.g. -1.0 fails and 0.0 passes.
    if (r != std::numeric_limits<double>::infinity() && (!std::isfinite(r) || r < 0.0))
        throw std::invalid_argument("max_radius must be finite and non-negative (inf allowed)");
    const double tol = options.error_tolerance;
    if (!std::isfinite(tol) || tol < 0.0)
        throw std::invalid_argument("error_tolerance must be finite and non-negative");
}

void check_point_values(const double* data, std::size_t count, std::uint64_t rows, std::uint64_t cols) {
    // Checks that rows * cols fits in uint64 before multiplying, so the size comparison below
    // cannot wrap; e.g. rows 2^33 with cols 2^32 is refused here.
    if (cols != 0 && rows > std::numeric_limits<std::uint64_t>::max() / cols)
        throw std::invalid_argument("points shape overflows size_t");
    if (count != rows * cols) throw std::invalid_argument("points size must equal rows * dimension");
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(data[i])) throw std::invalid_argument("points contain NaN or infinite values");
    }
}

PointMatrix to_point_matrix(const py::object& points) {
    // An ndarray whose dtype NumPy deems equivalent to float64, whatever its layout.
    if (py::isinstance<py::array_t<double>>(points)) {
        // Takes a C-contiguous array as it is; anything else is copied into
        // row-major order. NumPy's own errors propagate.
        return from_float64(ArrayArg<double>(points));
    }
    py::array any = bindings::as_ndarray(points);
    // A null result from as_ndarray is reported as not array-like, and the ndim check gives the 2D
    // message before from_float64 converts the array.
    if (!any) throw std::invalid_argument("points must be a 2D array-like object");
    if (any.ndim() != 2) throw std::invalid_argument("points must be a 2D array");
    return from_float64(ArrayArg<double>(any));
}

std::vector<std::vector<double>> to_point_rows(const py::object& points) {
    const PointMatrix m = to_point_matrix(points);
    std::vector<std::vector<double>> rows;
    rows.reserve(m.rows);
    for (std::uint64_t i = 0; i < m.rows; ++i) {
        std::vector<double> row;
        row.reserve(m.cols);
        for (std::uint64_t j = 0; j < m.cols; ++j) row.push_back(m.data[i * m.cols + j]);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vorta::persistence_module
