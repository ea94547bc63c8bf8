#pragma once

#include <pybind11/pybind11.h>

namespace vorta::bindings {

// Every class and enum registered on m so far refuses an instance whose
// __init__ never ran (made by Class.__new__(Class)): used as self, as an
// argument or through a property, it raises TypeError naming the class.
//
// pybind11 gives such an instance no C++ object; when a call reaches for one,
// it allocates raw memory through the type's operator_new hook and hands that
// over unconstructed. Every class here is constructed by its __init__ factory,
// which never takes that road, so the hook is set to one that refuses.
void refuse_uninitialised_instances(pybind11::module_& m);

}  // namespace vorta::bindings
