/*
 * Makes the binding library's base type refuse, with TypeError, to allocate any type that has no
 * bound C++ class. refuse_unbound_instances saves the base's allocation, then swaps in
 * allocate_bound on the base and on every class below it that still uses that allocation;
 * allocate_bound forwards only when a bound class is found.
 */
#include "bindings_common/unbound_instances.hpp"

#include <pybind11/detail/exception_translation.h>

#include <string>

namespace vorta::bindings {

namespace {

namespace py = pybind11;

// The base type's own allocation, which throws for a type without a bound class.
newfunc allocate = nullptr;

// No exception may leave this C slot, so every failure, including one thrown by the forwarded
// allocation, becomes a Python error and a null return.
PyObject* allocate_bound(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    try {
        // An empty list means no class in the type's bases has a bound C++ type.
        if (py::detail::all_type_info(type).empty()) {
            const std::string message = py::detail::get_fully_qualified_tp_name(type) + ": No constructor defined!";
            PyErr_SetString(PyExc_TypeError, message.c_str());
            return nullptr;
        }
        return allocate(type, args, kwargs);
    } catch (...) {
        py::detail::try_translate_exceptions();
        return nullptr;
    }
}

void replace_allocation(PyTypeObject* type, newfunc from, newfunc to) {
    // A class with an allocation of its own keeps it, but the walk still goes on to that class's
    // subclasses.
    if (type->tp_new == from) type->tp_new = to;
    const py::list below = py::handle(reinterpret_cast<PyObject*>(type)).attr("__subclasses__")();
    for (const py::handle sub : below) replace_allocation(reinterpret_cast<PyTypeObject*>(sub.ptr()), from, to);
}

}  // namespace

void refuse_unbound_instances() {
    // A second call must return here, or allocate would save the wrapper itself and allocate_bound
    // would then call itself.
    if (allocate != nullptr) return;
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    allocate = base->tp_new;
    replace_allocation(base, allocate, &allocate_bound);
}

}  // namespace vorta::bindings
