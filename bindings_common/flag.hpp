#pragma once

// Flags (bool fields), converted as the binding library's own bool converter
// converts them (True and False; with conversion also None, as False, and
// whatever has __bool__; NumPy's bool always), except that the caller's own
// error raised by __bool__ reaches the caller (conversion_error.hpp): the
// stock converter drops it.

#include <pybind11/pybind11.h>

#include <cstring>

#include "bindings_common/conversion_error.hpp"

namespace vorta::bindings {

struct Flag {
    bool value = false;
    Flag() = default;
    Flag(bool v) : value(v) {}  // NOLINT: implicit on purpose
    operator bool() const { return value; }
};

}  // namespace vorta::bindings

namespace pybind11::detail {

// The steps of type_caster<bool>::load of pybind11 3.1, with the caller's own
// error raised where it clears it.
template <>
struct type_caster<vorta::bindings::Flag> {
    PYBIND11_TYPE_CASTER(vorta::bindings::Flag, make_caster<bool>::name);

    bool load(handle src, bool convert) {
        if (!src) return false;
        if (src.ptr() == Py_True || src.ptr() == Py_False) {
            value.value = src.ptr() == Py_True;
            return true;
        }
        if (!convert && !is_numpy_bool(src)) return false;
        if (src.is_none()) {
            value.value = false;
            return true;
        }
        int truth = -1;
        if (PyNumberMethods* number = Py_TYPE(src.ptr())->tp_as_number; number && PYBIND11_NB_BOOL(number))
            truth = PYBIND11_NB_BOOL(number)(src.ptr());
        if (truth == 0 || truth == 1) {
            value.value = truth == 1;
            return true;
        }
        vorta::bindings::settle_conversion_error();
        return false;
    }

    static handle cast(vorta::bindings::Flag src, return_value_policy policy, handle parent) {
        return make_caster<bool>::cast(src.value, policy, parent);
    }

private:
    // NumPy 1 names its type numpy.bool_, NumPy 2 numpy.bool.
    static bool is_numpy_bool(handle object) {
        const char* name = Py_TYPE(object.ptr())->tp_name;
        return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
    }
};

}  // namespace pybind11::detail
