#pragma once

// Properties over a field that Python reads and writes as `As`, one of the
// converters here (StrictUnsigned, StrictInt32, Number<double>, Flag),
// whatever the field's own type.

#include <pybind11/pybind11.h>

namespace vorta::bindings {

// Getter and setter for def_property.
template <typename As, typename Class, typename Field>
auto field_getter(Field Class::*field) {
    return [field](const Class& object) { return As(object.*field); };
}

template <typename As, typename Class, typename Field>
auto field_setter(Field Class::*field) {
    return [field](Class& object, As value) { object.*field = value; };
}

// The binding library's def_readwrite with the field converted as As; its
// accessors are methods, rendered in signatures as def_readwrite's are.
template <typename As, typename Type, typename... Options, typename Class, typename Field>
pybind11::class_<Type, Options...>& def_readwrite_as(pybind11::class_<Type, Options...>& type, const char* name,
                                                     Field Class::*field) {
    const pybind11::cpp_function get([field](const Type& object) { return As(object.*field); },
                                     pybind11::is_method(type));
    const pybind11::cpp_function set([field](Type& object, As value) { object.*field = value; },
                                     pybind11::is_method(type));
    return type.def_property(name, get, set, pybind11::return_value_policy::reference_internal);
}

}  // namespace vorta::bindings
