#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace vorta::bindings {

// The classes and enums registered on m so far, in the module's order.
inline std::vector<PyTypeObject*> bound_types(pybind11::module_& m) {
    std::vector<PyTypeObject*> types;
    for (const auto item : pybind11::reinterpret_borrow<pybind11::dict>(m.attr("__dict__"))) {
        if (!PyType_Check(item.second.ptr())) continue;
        auto* type = reinterpret_cast<PyTypeObject*>(item.second.ptr());
        const pybind11::detail::type_info* info = pybind11::detail::get_type_info(type);
        if (info != nullptr && info->type == type) types.push_back(type);
    }
    return types;
}

}  // namespace vorta::bindings
