#pragma once

// An unsigned 64-bit count or seed as Python passes it. The stock integer
// caster truncates any object with __int__ (a NumPy float32 scalar, Decimal);
// this one takes only true integers (objects with __index__), so a non-integer
// count fails with TypeError like a float does.

#include <pybind11/pybind11.h>

#include <cstdint>

namespace vorta::bindings {

struct StrictUnsigned {
    std::uint64_t value = 0;
    StrictUnsigned() = default;
    StrictUnsigned(std::uint64_t v) : value(v) {}  // NOLINT: implicit on purpose
    operator std::uint64_t() const { return value; }
};

}  // namespace vorta::bindings

namespace pybind11::detail {

template <>
struct type_caster<vorta::bindings::StrictUnsigned> {
    PYBIND11_TYPE_CASTER(vorta::bindings::StrictUnsigned,
                         io_name("typing.SupportsInt | typing.SupportsIndex", "int"));

    bool load(handle src, bool /*convert*/) {
        if (!src || PyFloat_Check(src.ptr()) || !PyIndex_Check(src.ptr())) return false;
        object index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
        if (!index) {
            PyErr_Clear();
            return false;
        }
        unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        value.value = static_cast<std::uint64_t>(v);
        return true;
    }

    static handle cast(vorta::bindings::StrictUnsigned src, return_value_policy, handle) {
        return PyLong_FromUnsignedLongLong(src.value);
    }
};

}  // namespace pybind11::detail
