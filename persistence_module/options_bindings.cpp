#include "bindings_common/strict_integer.hpp"
#include "bindings_common/strict_property.hpp"
#include "persistence/values/persistence_options.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

using bindings::strict_getter;
using bindings::strict_setter;
using bindings::StrictUnsigned;
using persistence::PersistenceOptions;

void bind_persistence_options(py::module_& m) {
    py::class_<PersistenceOptions>(m, "PersistenceOptions")
        .def(py::init<>())
        .def_readwrite("mode", &PersistenceOptions::mode)
        .def_readwrite("backend", &PersistenceOptions::backend)
        .def_property("max_dim", strict_getter<StrictUnsigned>(&PersistenceOptions::max_dim),
                      strict_setter<StrictUnsigned>(&PersistenceOptions::max_dim))
        .def_readwrite("max_radius", &PersistenceOptions::max_radius)
        .def_property("threads", strict_getter<StrictUnsigned>(&PersistenceOptions::threads),
                      strict_setter<StrictUnsigned>(&PersistenceOptions::threads))
        .def_readwrite("error_tolerance", &PersistenceOptions::error_tolerance);
}

}  // namespace vorta::persistence_module
