#pragma once

// The entry point of both modules: pybind11's own (version check, then a
// multi-phase definition whose exec step runs the body once), preceded by a
// refusal to load in a sub-interpreter. There the binding library's start-up
// waits on Python 3.11 for an interpreter lock that the importing thread
// already holds, so an import would never return.

#include <pybind11/pybind11.h>

// VORTA_MODULE rebuilds PYBIND11_MODULE from pybind11's detail namespace
// (PYBIND11_PLUGIN_IMPL, ensure_internals, init_slots), which is no stable
// interface: it was checked against pybind11 3.1. Another version must be
// checked again, the macro compared with that version's PYBIND11_MODULE,
// before this bound is moved.
#if PYBIND11_VERSION_MAJOR != 3 || PYBIND11_VERSION_MINOR != 1
#error "module_entry.hpp was checked against pybind11 3.1 only: compare VORTA_MODULE with PYBIND11_MODULE first"
#endif

namespace vorta::bindings {

// True in the main interpreter; otherwise false with ImportError set.
inline bool in_main_interpreter(const char* module) {
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) return true;
    PyErr_Format(PyExc_ImportError, "%s cannot be loaded in a sub-interpreter: import it in the main interpreter",
                 module);
    return false;
}

}  // namespace vorta::bindings

#define VORTA_MODULE(name, variable)                                                          \
    static int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject*);                              \
    PYBIND11_PLUGIN_IMPL(name) {                                                              \
        PYBIND11_CHECK_PYTHON_VERSION                                                         \
        if (!::vorta::bindings::in_main_interpreter(PYBIND11_TOSTRING(name))) return nullptr; \
        try {                                                                                 \
            ::pybind11::detail::ensure_internals();                                           \
            static ::pybind11::detail::slots_array slots =                                    \
                ::pybind11::detail::init_slots(&PYBIND11_CONCAT(pybind11_exec_, name));       \
            static PyModuleDef def{PyModuleDef_HEAD_INIT,                                     \
                                   PYBIND11_TOSTRING(name),                                   \
                                   nullptr,                                                   \
                                   0,                                                         \
                                   nullptr,                                                   \
                                   slots.data(),                                              \
                                   nullptr,                                                   \
                                   nullptr,                                                   \
                                   nullptr};                                                  \
            return PyModuleDef_Init(&def);                                                    \
        }                                                                                     \
        PYBIND11_CATCH_INIT_EXCEPTIONS                                                        \
        return nullptr;                                                                       \
    }                                                                                         \
    PYBIND11_MODULE_EXEC(name, variable)
