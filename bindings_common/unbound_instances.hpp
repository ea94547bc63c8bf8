#pragma once

#include <pybind11/pybind11.h>

namespace vorta::bindings {

// The binding library's base type, and any class below it that no C++ class
// is bound to, refuses to make an instance with TypeError, as a class bound
// without a constructor does. Its allocation would otherwise throw out of the
// type's C slot, which ends the process: calling the base type, or pickling
// with protocol 0 or 1, which calls it on the object.
//
// The base type is shared by every module of the binding library in the
// process, so its allocation is wrapped in place, and so is that of every
// class below it that inherited the allocation (Python refuses __new__ where
// a class and its base disagree on it). Bound classes allocate as before.
void refuse_unbound_instances();

}  // namespace vorta::bindings
