#pragma once

// The converter of every NumPy array argument of both modules.

#include <pybind11/numpy.h>

#include "bindings_common/conversion_error.hpp"

namespace vorta::bindings {

inline constexpr int kArrayArgFlags =
    pybind11::array::c_style | pybind11::array::forcecast | pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_;

// C order, forced cast to T, and aligned: a view at an odd byte offset
// (np.frombuffer with an offset) is copied rather than read through a
// misaligned pointer; an ordinary C-contiguous array of T is taken as it is.
template <typename T>
using ArrayArg = pybind11::array_t<T, kArrayArgFlags>;

// `object` as an ndarray (itself when it is one), or an empty handle when it
// does not convert; the caller's own errors (an object's __array__ runs its
// code) propagate.
inline pybind11::array as_ndarray(const pybind11::handle& object) {
    PyObject* converted = pybind11::detail::npy_api::get().PyArray_FromAny_(
        object.ptr(), nullptr, 0, 0, pybind11::detail::npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr);
    if (converted == nullptr) settle_conversion_error();
    return pybind11::reinterpret_steal<pybind11::array>(converted);
}

}  // namespace vorta::bindings

namespace pybind11::detail {

// The binding library's own converter, except that the caller's own errors
// (conversion_error.hpp) are raised as they are rather than taken for an
// argument of the wrong type.
template <typename T>
struct pyobject_caster<array_t<T, vorta::bindings::kArrayArgFlags>> {
    using type = array_t<T, vorta::bindings::kArrayArgFlags>;

    bool load(handle src, bool convert) {
        if (!src || (!convert && !type::check_(src))) return false;
        PyObject* converted =
            npy_api::get().PyArray_FromAny_(src.ptr(), dtype::of<T>().release().ptr(), 0, 0,
                                            npy_api::NPY_ARRAY_ENSUREARRAY_ | vorta::bindings::kArrayArgFlags, nullptr);
        if (converted == nullptr) {
            vorta::bindings::settle_conversion_error();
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
