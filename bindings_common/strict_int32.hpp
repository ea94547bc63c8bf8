#pragma once

// A signed 32-bit integer field as Python assigns it. Like StrictUnsigned, it
// takes only true integers (objects with __index__); floats, objects that only
// have __int__ and values outside the 32-bit range fail with TypeError.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>

namespace vorta::bindings {

struct StrictInt32 {
    std::int32_t value = 0;
    StrictInt32() = default;
    StrictInt32(std::int32_t v) : value(v) {}  // NOLINT: implicit on purpose
    operator std::int32_t() const { return value; }
};

}  // namespace vorta::bindings

namespace pybind11::detail {

template <>
struct type_caster<vorta::bindings::StrictInt32> {
    PYBIND11_TYPE_CASTER(vorta::bindings::StrictInt32, io_name("typing.SupportsInt | typing.SupportsIndex", "int"));

    bool load(handle src, bool /*convert*/) {
        if (!src || PyFloat_Check(src.ptr()) || !PyIndex_Check(src.ptr())) return false;
        object index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
        if (!index) {
            PyErr_Clear();
            return false;
        }
        const long long v = PyLong_AsLongLong(index.ptr());
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        value.value = static_cast<std::int32_t>(v);
        return true;
    }

    static handle cast(vorta::bindings::StrictInt32 src, return_value_policy, handle) {
        return PyLong_FromLong(src.value);
    }
};

}  // namespace pybind11::detail
