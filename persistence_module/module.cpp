/*
 * Builds the pyvorta_internal extension module: sets its docstring, runs each registration call in
 * turn, and only after all of them runs the shared helpers for uninitialised and unbound instances
 * and for pickling.
 */
#include <pybind11/options.h>
#include <pybind11/pybind11.h>

#include "bindings_common/module_entry.hpp"
#include "bindings_common/pickle_protocols.hpp"
#include "bindings_common/unbound_instances.hpp"
#include "bindings_common/uninitialised_instances.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

void define_module(py::module_& m) {
    // py::options puts pybind11's previous docstring settings back when it is destroyed, so enum
    // member docstrings stay off only while define_module runs.
    py::options options;
    options.disable_enum_members_docstring();

    m.doc() = "Vorta persistence bindings";
    bind_persistence_enums(m);
    bind_persistence_options(m);
    bind_persistence_functions(m);
    bind_update_persistence(m);
    bind_ph5ph6_engine(m);
    bind_determinism_seed(m);
    bindings::refuse_uninitialised_instances(m);
    bindings::refuse_unbound_instances();
    bindings::reduce_as_protocol_two(m);
}

}  // namespace vorta::persistence_module

VORTA_MODULE(pyvorta_internal, m) { vorta::persistence_module::define_module(m); }
