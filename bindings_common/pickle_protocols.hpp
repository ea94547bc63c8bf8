#pragma once

#include <pybind11/pybind11.h>

namespace vorta::bindings {

// Pickling reduces every class and enum registered on m so far as protocol 2
// does, whatever the protocol: an enum member round-trips, any other
// instance is refused with the same TypeError. Below protocol 2 Python would
// otherwise rebuild an object from a copy of it as its first base that is not
// a Python class, the binding library's base type, which holds no C++ object.
void reduce_as_protocol_two(pybind11::module_& m);

}  // namespace vorta::bindings
