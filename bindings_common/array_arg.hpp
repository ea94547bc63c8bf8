#pragma once

// The converter of every NumPy array argument of both modules.

#include <pybind11/numpy.h>

namespace vorta::bindings {

// C order, forced cast to T, and aligned: a view at an odd byte offset
// (np.frombuffer with an offset) is copied rather than read through a
// misaligned pointer; an ordinary C-contiguous array of T is taken as it is.
template <typename T>
using ArrayArg = pybind11::array_t<T, pybind11::array::c_style | pybind11::array::forcecast |
                                          pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_>;

}  // namespace vorta::bindings
