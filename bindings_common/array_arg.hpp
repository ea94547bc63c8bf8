#pragma once

// The converter of every NumPy array argument of both modules.

#include <pybind11/numpy.h>

namespace vorta::bindings {

inline constexpr int kArrayArgFlags =
    pybind11::array::c_style | pybind11::array::forcecast | pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_;

// C order, forced cast to T, and aligned: a view at an odd byte offset
// (np.frombuffer with an offset) is copied rather than read through a
// misaligned pointer; an ordinary C-contiguous array of T is taken as it is.
template <typename T>
using ArrayArg = pybind11::array_t<T, kArrayArgFlags>;

}  // namespace vorta::bindings

namespace pybind11::detail {

// The binding library's own converter, except that running out of memory
// while converting is raised as MemoryError rather than taken for an argument
// of the wrong type.
template <typename T>
struct pyobject_caster<array_t<T, vorta::bindings::kArrayArgFlags>> {
    using type = array_t<T, vorta::bindings::kArrayArgFlags>;

    bool load(handle src, bool convert) {
        if (!src || (!convert && !type::check_(src))) return false;
        PyObject* converted =
            npy_api::get().PyArray_FromAny_(src.ptr(), dtype::of<T>().release().ptr(), 0, 0,
                                            npy_api::NPY_ARRAY_ENSUREARRAY_ | vorta::bindings::kArrayArgFlags, nullptr);
        if (converted == nullptr) {
            if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw error_already_set();
            PyErr_Clear();
            return false;
        }
        value = reinterpret_steal<type>(converted);
        return true;
    }

    static handle cast(const handle& src, return_value_policy /* policy */, handle /* parent */) {
        return src.inc_ref();
    }
    PYBIND11_TYPE_CASTER(type, handle_type_name<type>::name);
};

}  // namespace pybind11::detail
