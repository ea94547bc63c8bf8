#include "bindings_common/strict_integer.hpp"
#include "persistence/values/persistence_options.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

using bindings::StrictUnsigned;
using persistence::PersistenceOptions;

void bind_persistence_options(py::module_& m) {
    py::class_<PersistenceOptions>(m, "PersistenceOptions")
        .def(py::init<>())
        .def_readwrite("mode", &PersistenceOptions::mode)
        .def_readwrite("backend", &PersistenceOptions::backend)
        .def_property(
            "max_dim", [](const PersistenceOptions& o) { return StrictUnsigned(o.max_dim); },
            [](PersistenceOptions& o, StrictUnsigned v) { o.max_dim = v; })
        .def_readwrite("max_radius", &PersistenceOptions::max_radius)
        .def_property(
            "threads", [](const PersistenceOptions& o) { return StrictUnsigned(o.threads); },
            [](PersistenceOptions& o, StrictUnsigned v) { o.threads = v; })
        .def_readwrite("error_tolerance", &PersistenceOptions::error_tolerance);
}

}  // namespace vorta::persistence_module
