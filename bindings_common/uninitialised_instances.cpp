#include "bindings_common/uninitialised_instances.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "bindings_common/bound_types.hpp"

namespace vorta::bindings {

namespace {

namespace py = pybind11;

// The hook takes only a size, so each class gets a refusal of its own that
// knows its name by index.
constexpr std::size_t kMaxClasses = 64;

std::vector<std::string>& class_names() {
    static std::vector<std::string> names;
    return names;
}

template <std::size_t I>
void* refuse(std::size_t) {
    throw py::type_error(class_names()[I] + " instance is not initialised: it was created without __init__");
}

template <std::size_t... I>
constexpr std::array<void* (*)(std::size_t), sizeof...(I)> refusals(std::index_sequence<I...>) {
    return {&refuse<I>...};
}

constexpr auto kRefusals = refusals(std::make_index_sequence<kMaxClasses>());

}  // namespace

void refuse_uninitialised_instances(py::module_& m) {
    auto& names = class_names();
    for (PyTypeObject* type : bound_types(m)) {
        if (names.size() == kMaxClasses) py::pybind11_fail("refuse_uninitialised_instances: raise kMaxClasses");
        py::detail::get_type_info(type)->operator_new = kRefusals[names.size()];
        names.push_back(type->tp_name);
    }
}

}  // namespace vorta::bindings
