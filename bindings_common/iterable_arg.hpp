#pragma once

// An iterable argument: what the binding library's iterable argument takes
// (anything the interpreter makes an iterator of; the iterator made for the
// test is released at once), except that the caller's own error raised by
// __iter__ reaches the caller (conversion_error.hpp) instead of making the
// argument one of the wrong type.

#include <pybind11/pybind11.h>

#include "bindings_common/conversion_error.hpp"

namespace vorta::bindings {

class IterableArg : public pybind11::iterable {
public:
    using pybind11::iterable::iterable;
};

}  // namespace vorta::bindings

namespace pybind11::detail {

template <>
struct pyobject_caster<vorta::bindings::IterableArg> {
    bool load(handle src, bool /*convert*/) {
        if (!src) return false;
        if (!reinterpret_steal<object>(PyObject_GetIter(src.ptr()))) {
            vorta::bindings::settle_conversion_error();
            return false;
        }
        value = reinterpret_borrow<vorta::bindings::IterableArg>(src);
        return true;
    }

    static handle cast(const handle& src, return_value_policy /* policy */, handle /* parent */) {
        return src.inc_ref();
    }
    PYBIND11_TYPE_CASTER(vorta::bindings::IterableArg, handle_type_name<iterable>::name);
};

}  // namespace pybind11::detail
