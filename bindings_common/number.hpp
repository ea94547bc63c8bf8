#pragma once

// Float fields and the integers of enum values, converted as the binding
// library's own converter for T converts them (the same values taken, the
// same refused, the same rendering in signatures), except that the caller's
// own error raised by __float__, __index__ or __int__ reaches the caller
// (conversion_error.hpp): the stock converter drops every error.
// Counts, sizes and seeds are StrictInteger instead.

#include <pybind11/pybind11.h>

#include <type_traits>

#include "bindings_common/conversion_error.hpp"

namespace vorta::bindings {

template <typename T>
    requires std::is_arithmetic_v<T> && (!std::is_same_v<T, bool>)
struct Number {
    T value{};
    Number() = default;
    Number(T v) : value(v) {}  // NOLINT: implicit on purpose
    operator T() const { return value; }
};

}  // namespace vorta::bindings

namespace pybind11::detail {

// The steps of type_caster<T>::load of pybind11 3.1, with the caller's own
// errors raised where it clears them.
template <typename T>
struct type_caster<vorta::bindings::Number<T>> {
    using Stock = type_caster<T>;
    using py_type = typename Stock::py_type;

    PYBIND11_TYPE_CASTER(vorta::bindings::Number<T>, Stock::name);

    bool load(handle src, bool convert) {
        if (!src) return false;
        py_type v;
        if constexpr (std::is_floating_point_v<T>) {
            if (!convert && !PyFloat_Check(src.ptr()) && !PYBIND11_LONG_CHECK(src.ptr())) return false;
            v = static_cast<py_type>(PyFloat_AsDouble(src.ptr()));
        } else {
            // A float is never truncated to an integer.
            if (PyFloat_Check(src.ptr()) ||
                !(convert || PYBIND11_LONG_CHECK(src.ptr()) || PYBIND11_INDEX_CHECK(src.ptr())))
                return false;
            if constexpr (std::is_unsigned_v<py_type>) {
                v = as_unsigned<py_type>(src.ptr());
            } else if constexpr (sizeof(T) <= sizeof(long)) {
                v = static_cast<py_type>(PyLong_AsLong(src.ptr()));
            } else {
                v = static_cast<py_type>(PYBIND11_LONG_AS_LONGLONG(src.ptr()));
            }
        }
        const bool failed = PyErr_Occurred() != nullptr;
        if (failed || (std::is_integral_v<T> && sizeof(py_type) != sizeof(T) &&
                       v != static_cast<py_type>(static_cast<T>(v)))) {
            vorta::bindings::settle_conversion_error();
            // Another way in: float() or int() of the object, as the stock converter tries.
            if (failed && convert && PyNumber_Check(src.ptr()) != 0) {
                const auto number = reinterpret_steal<object>(std::is_floating_point_v<T> ? PyNumber_Float(src.ptr())
                                                                                          : PyNumber_Long(src.ptr()));
                vorta::bindings::settle_conversion_error();
                return load(number, false);
            }
            return false;
        }
        value.value = static_cast<T>(v);
        return true;
    }

    static handle cast(vorta::bindings::Number<T> src, return_value_policy policy, handle parent) {
        return Stock::cast(src.value, policy, parent);
    }
};

}  // namespace pybind11::detail
