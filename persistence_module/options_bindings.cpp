/*
 * Exposes PersistenceOptions to Python as a default-constructible class. mode and backend are
 * plain read-write attributes. max_dim and threads are properties that convert through
 * StrictUnsigned, and max_radius and error_tolerance convert through Number<double>.
 */
#include "bindings_common/field_property.hpp"
#include "bindings_common/number.hpp"
#include "bindings_common/strict_integer.hpp"
#include "persistence/values/persistence_options.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

using bindings::def_readwrite_as;
using bindings::field_getter;
using bindings::field_setter;
using bindings::Number;
using bindings::StrictUnsigned;
using persistence::PersistenceOptions;

void bind_persistence_options(py::module_& m) {
    py::class_<PersistenceOptions> options(m, "PersistenceOptions");
    options.def(py::init<>())
        .def_readwrite("mode", &PersistenceOptions::mode)
        .def_readwrite("backend", &PersistenceOptions::backend)
        .def_property("max_dim", field_getter<StrictUnsigned>(&PersistenceOptions::max_dim),
                      field_setter<StrictUnsigned>(&PersistenceOptions::max_dim));
    // def_readwrite_as returns the class object, so the threads property chains onto it the same
    // way the first chain did.
    def_readwrite_as<Number<double>>(options, "max_radius", &PersistenceOptions::max_radius)
        .def_property("threads", field_getter<StrictUnsigned>(&PersistenceOptions::threads),
                      field_setter<StrictUnsigned>(&PersistenceOptions::threads));
    def_readwrite_as<Number<double>>(options, "error_tolerance", &PersistenceOptions::error_tolerance);
}

}  // namespace vorta::persistence_module
