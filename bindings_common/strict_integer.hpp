#pragma once

// Integer counts, sizes, seeds and fields as Python passes them. The stock
// integer caster truncates any object with __int__ (a NumPy float32 scalar,
// Decimal); these take only true integers (objects with __index__), so a
// non-integer or out-of-range value fails with TypeError like a float does,
// and the caller's own error raised by __index__ reaches the caller
// (conversion_error.hpp).

#include <pybind11/pybind11.h>

#include "bindings_common/conversion_error.hpp"

#include <concepts>
#include <cstdint>
#include <limits>

namespace vorta::bindings {

template <std::integral T>
struct StrictInteger {
    T value = 0;
    StrictInteger() = default;
    StrictInteger(T v) : value(v) {}  // NOLINT: implicit on purpose
    operator T() const { return value; }
};

using StrictUnsigned = StrictInteger<std::uint64_t>;
using StrictInt32 = StrictInteger<std::int32_t>;

}  // namespace vorta::bindings

namespace pybind11::detail {

template <std::integral T>
struct type_caster<vorta::bindings::StrictInteger<T>> {
    PYBIND11_TYPE_CASTER(vorta::bindings::StrictInteger<T>,
                         io_name("typing.SupportsInt | typing.SupportsIndex", "int"));

    bool load(handle src, bool /*convert*/) {
        if (!src || PyFloat_Check(src.ptr()) || !PyIndex_Check(src.ptr())) return false;
        object index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
        if (!index) {
            vorta::bindings::settle_conversion_error();
            return false;
        }
        if constexpr (std::is_unsigned_v<T>) {
            const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
            if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
                vorta::bindings::settle_conversion_error();
                return false;
            }
            if (v > std::numeric_limits<T>::max()) return false;
            value.value = static_cast<T>(v);
        } else {
            const long long v = PyLong_AsLongLong(index.ptr());
            if (v == -1 && PyErr_Occurred()) {
                vorta::bindings::settle_conversion_error();
                return false;
            }
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
            value.value = static_cast<T>(v);
        }
        return true;
    }

    static handle cast(vorta::bindings::StrictInteger<T> src, return_value_policy, handle) {
        if constexpr (std::is_unsigned_v<T>) {
            return PyLong_FromUnsignedLongLong(src.value);
        } else {
            return PyLong_FromLongLong(src.value);
        }
    }
};

}  // namespace pybind11::detail
