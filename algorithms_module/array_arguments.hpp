#pragma once

// Array arguments in, NumPy results out. Every array argument arrives already
// converted to a C-contiguous array of the variant's element type; these
// helpers check it against the explicit counts the caller passed next to it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "bindings_common/array_arg.hpp"

namespace vorta::algorithms_module {

namespace py = pybind11;

using bindings::ArrayArg;

// A checked array argument; keeps the converted buffer alive while the core
// reads it. Moved, never copied.
template <typename T>
struct PointArrayView {
    py::array array;
    const T* data = nullptr;
    std::uint64_t count = 0;

    PointArrayView(py::array a, const T* d, std::uint64_t c) : array(std::move(a)), data(d), count(c) {}
    PointArrayView(PointArrayView&&) noexcept = default;
    PointArrayView& operator=(PointArrayView&&) noexcept = default;
    PointArrayView(const PointArrayView&) = delete;
    PointArrayView& operator=(const PointArrayView&) = delete;
};

std::uint64_t checked_shape_product(std::uint64_t rows, std::uint64_t cols, const std::string& name);

template <typename T>
void require_finite(const py::buffer_info& buffer, const std::string& name);

// Takes over `array`: the caller's handle is empty afterwards, whatever happens.
template <typename T>
PointArrayView<T> validate_point_array(ArrayArg<T>&& array, std::uint64_t rows, std::uint64_t cols,
                                       const std::string& name);

// A new, uninitialised, owning C-order array of the given shape for `count`
// elements; refused when the shape does not hold exactly that many.
template <typename T>
py::array_t<T> new_numpy_array(std::uint64_t count, std::initializer_list<std::uint64_t> shape);

// A new array of the given shape holding a copy of `count` elements.
template <typename T>
py::array_t<T> make_numpy_array(const T* source, std::uint64_t count, std::initializer_list<std::uint64_t> shape);

extern template void require_finite<float>(const py::buffer_info&, const std::string&);
extern template void require_finite<double>(const py::buffer_info&, const std::string&);
extern template PointArrayView<float> validate_point_array<float>(ArrayArg<float>&&, std::uint64_t, std::uint64_t,
                                                                  const std::string&);
extern template PointArrayView<double> validate_point_array<double>(ArrayArg<double>&&, std::uint64_t, std::uint64_t,
                                                                    const std::string&);
extern template py::array_t<float> new_numpy_array<float>(std::uint64_t, std::initializer_list<std::uint64_t>);
extern template py::array_t<double> new_numpy_array<double>(std::uint64_t, std::initializer_list<std::uint64_t>);
extern template py::array_t<std::uint64_t> new_numpy_array<std::uint64_t>(std::uint64_t,
                                                                          std::initializer_list<std::uint64_t>);
extern template py::array_t<float> make_numpy_array<float>(const float*, std::uint64_t,
                                                           std::initializer_list<std::uint64_t>);
extern template py::array_t<double> make_numpy_array<double>(const double*, std::uint64_t,
                                                             std::initializer_list<std::uint64_t>);
extern template py::array_t<std::uint64_t> make_numpy_array<std::uint64_t>(const std::uint64_t*, std::uint64_t,
                                                                           std::initializer_list<std::uint64_t>);

}  // namespace vorta::algorithms_module
