#include <pybind11/options.h>
#include <pybind11/pybind11.h>

#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

void define_module(py::module_& m) {
    py::options options;
    options.disable_enum_members_docstring();

    m.doc() = "Vorta persistence bindings";
    bind_persistence_enums(m);
    bind_persistence_options(m);
    bind_persistence_functions(m);
    bind_update_persistence(m);
    bind_ph5ph6_engine(m);
    bind_determinism_seed(m);
}

}  // namespace vorta::persistence_module

PYBIND11_MODULE(pyvorta_internal, m) { vorta::persistence_module::define_module(m); }
