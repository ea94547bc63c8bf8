/*
 * Checks Python array arguments against the row and column counts passed beside them, and builds
 * NumPy arrays for results. validate_point_array takes over the converted array and rejects zero
 * counts, an overflowing rows * cols, a rank other than 1 or 2, and a size or rank-2 shape that
 * disagrees with the counts. It also rejects any non-finite value, then returns a view that holds
 * the array so its data pointer stays valid. new_numpy_array allocates an uninitialised result
 * once the shape's extents multiply to count, and make_numpy_array fills one by copying from a
 * buffer.
 */
#include "algorithms_module/array_arguments.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace vorta::algorithms_module {

namespace {

// Every argument failure is an std::invalid_argument whose message starts with the argument's
// name; name "points" with suffix " dimension must be positive" gives "points dimension must be
// positive".
[[noreturn]] void fail(const std::string& name, const char* suffix) { throw std::invalid_argument(name + suffix); }

}  // namespace

std::uint64_t checked_shape_product(std::uint64_t rows, std::uint64_t cols, const std::string& name) {
    // Dividing instead of multiplying catches the overflow before it happens: with cols = 3, any
    // rows above max / 3 would wrap. cols = 0 skips the test and yields 0.
    if (cols != 0 && rows > std::numeric_limits<std::uint64_t>::max() / cols) fail(name, " shape overflows size_t");
    return rows * cols;
}

template <typename T>
void require_finite(const py::buffer_info& buffer, const std::string& name) {
    const T* values = static_cast<const T*>(buffer.ptr);
    // buffer.size counts elements over all dimensions, so the loop covers every value whatever the
    // rank; the cast to double lets one isfinite test serve both float and double.
    const auto count = static_cast<std::uint64_t>(buffer.size);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!std::isfinite(static_cast<double>(values[i]))) fail(name, " must contain only finite values");
    }
}

template <typename T>
PointArrayView<T> validate_point_array(ArrayArg<T>&& array, std::uint64_t rows, std::uint64_t cols,
                                       const std::string& name) {
    // The array is moved into a local first so the caller's handle is empty on every path,
    // including each throw below.
    py::array owned = std::move(array);
    if (rows == 0) fail(name, " row count must be positive");
    if (cols == 0) fail(name, " dimension must be positive");
    // This is checked before the buffer is requested, so an overflowing shape is reported as an
    // overflow and not as a size mismatch.
    const std::uint64_t count = checked_shape_product(rows, cols, name);

    const py::buffer_info buffer = owned.request();
    if (buffer.ndim != 1 && buffer.ndim != 2) fail(name, " must be a rank-1 flat or rank-2 array");
    if (static_cast<std::uint64_t>(buffer.size) != count) fail(name, " size must equal rows * dim");
    // Matching size alone is not enough for rank 2: a 4x3 array passed as rows = 3, cols = 4 holds
    // 12 values but has the wrong extents.
    if (buffer.ndim == 2 &&
        (static_cast<std::uint64_t>(buffer.shape[0]) != rows || static_cast<std::uint64_t>(buffer.shape[1]) != cols))
        fail(name, " shape must match rows and dim");
    // The finiteness scan runs only after the size is known to equal count, so it reads exactly
    // the elements the view exposes.
    require_finite<T>(buffer, name);
    const T* data = static_cast<const T*>(buffer.ptr);
    return PointArrayView<T>(std::move(owned), data, count);
}

template <typename T>
py::array_t<T> new_numpy_array(std::uint64_t count, std::initializer_list<std::uint64_t> shape) {
    std::uint64_t product = 1;
    for (std::uint64_t extent : shape) product *= extent;
    // An empty shape gives product 1. A mismatch is reported as std::runtime_error, not as an
    // argument error.
    if (product != count) throw std::runtime_error("array shape does not match source data");
    // NumPy takes signed extents; a larger one cannot be a dimension at all.
    for (std::uint64_t extent : shape) {
        if (extent > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
            throw std::length_error("result shape exceeds the largest NumPy array dimension");
    }
    std::vector<py::ssize_t> dims(shape.begin(), shape.end());
    return py::array_t<T>(dims);
}

template <typename T>
py::array_t<T> make_numpy_array(const T* source, std::uint64_t count, std::initializer_list<std::uint64_t> shape) {
    py::array_t<T> result = new_numpy_array<T>(count, shape);
    // With count 0 the copy is skipped, so source is never read for an empty result.
    if (count > 0) std::memcpy(result.mutable_data(), source, count * sizeof(T));
    return result;
}

template void require_finite<float>(const py::buffer_info&, const std::string&);
template void require_finite<double>(const py::buffer_info&, const std::string&);
template PointArrayView<float> validate_point_array<float>(ArrayArg<float>&&, std::uint64_t, std::uint64_t,
                                                           const std::string&);
template PointArrayView<double> validate_point_array<double>(ArrayArg<double>&&, std::uint64_t, std::uint64_t,
                                                             const std::string&);
template py::array_t<float> new_numpy_array<float>(std::uint64_t, std::initializer_list<std::uint64_t>);
template py::array_t<double> new_numpy_array<double>(std::uint64_t, std::initializer_list<std::uint64_t>);
template py::array_t<std::uint64_t> new_numpy_array<std::uint64_t>(std::uint64_t, std::initializer_list<std::uint64_t>);
template py::array_t<float> make_numpy_array<float>(const float*, std::uint64_t, std::initializer_list<std::uint64_t>);
template py::array_t<double> make_numpy_array<double>(const double*, std::uint64_t,
                                                      std::initializer_list<std::uint64_t>);
template py::array_t<std::uint64_t> make_numpy_array<std::uint64_t>(const std::uint64_t*, std::uint64_t,
                                                                    std::initializer_list<std::uint64_t>);

}  // namespace vorta::algorithms_module
