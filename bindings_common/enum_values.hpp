#pragma once

// The value an enum's constructor and __setstate__ take, converted as
// Number<Scalar> (number.hpp) instead of by the binding library's own integer
// converter, which drops the caller's own errors. Everything else about the
// two is as the library registers them: names, arguments, signatures, what
// they make of a value.

#include <pybind11/pybind11.h>

#include "bindings_common/number.hpp"

namespace vorta::bindings {

template <typename E>
void take_values_as_numbers(pybind11::enum_<E>& type) {
    namespace py = pybind11;
    using Scalar = typename py::enum_<E>::Scalar;
    // Without the stock constructor in place, def makes a new function
    // rather than an overload of that one.
    py::setattr(type, "__init__", py::none());
    type.def(py::init([](Number<Scalar> value) { return static_cast<E>(value.value); }), py::arg("value"));
    type.attr("__setstate__") = py::cpp_function(
        [](py::detail::value_and_holder& v_h, Number<Scalar> state) {
            py::detail::initimpl::setstate<py::class_<E>>(v_h, static_cast<E>(state.value),
                                                          Py_TYPE(v_h.inst) != v_h.type->type);
        },
        py::detail::is_new_style_constructor(), py::name("__setstate__"), py::is_method(type), py::arg("state"),
        py::pos_only());
}

}  // namespace vorta::bindings
