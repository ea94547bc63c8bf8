#pragma once

// What a failed argument conversion leaves behind, for every converter of
// both modules. Converting runs the caller's own code (__index__, __float__,
// __bool__, __iter__, __array__), and whatever stops the caller stops it
// there too: an interrupt (Ctrl-C lands in that code as anywhere), an exit, a
// generator closed, running out of memory. Those reach the caller as they
// were raised. Any other error only says that the argument does not convert,
// which the binding library reports as it reports a wrong type.

#include <pybind11/pybind11.h>

namespace vorta::bindings {

// Whether the pending error is the caller's own: one that is not an
// Exception (KeyboardInterrupt, SystemExit, GeneratorExit, any other direct
// BaseException subclass), or a MemoryError.
inline bool conversion_error_is_the_callers() {
    return !PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError);
}

// Where a conversion has failed: raises the pending error when it is the
// caller's own, and otherwise drops it, so that the converter can answer
// that the argument does not convert (or try its next way).
inline void settle_conversion_error() {
    if (PyErr_Occurred() == nullptr) return;
    if (conversion_error_is_the_callers()) throw pybind11::error_already_set();
    PyErr_Clear();
}

}  // namespace vorta::bindings
