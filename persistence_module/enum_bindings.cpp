/*
 * Exposes PersistenceMode and PersistenceBackend to Python as enums, then hands each to
 * take_values_as_numbers.
 */
#include "bindings_common/enum_values.hpp"
#include "persistence/values/persistence_options.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

using persistence::PersistenceBackend;
using persistence::PersistenceMode;

void bind_persistence_enums(py::module_& m) {
    py::enum_<PersistenceMode> mode(m, "PersistenceMode");
    // export_values also puts EXACT and APPROX directly on the module, beside
    // PersistenceMode.EXACT and PersistenceMode.APPROX.
    mode.value("EXACT", PersistenceMode::EXACT).value("APPROX", PersistenceMode::APPROX).export_values();
    bindings::take_values_as_numbers(mode);
    py::enum_<PersistenceBackend> backend(m, "PersistenceBackend");
    // The backend names are exported to module level in the same way.
    backend.value("CPU_EXACT", PersistenceBackend::CPU_EXACT)
        .value("CPU_ADAPTIVE_ACCELERATION", PersistenceBackend::CPU_ADAPTIVE_ACCELERATION)
        .value("CUDA_HYBRID", PersistenceBackend::CUDA_HYBRID)
        .export_values();
    bindings::take_values_as_numbers(backend);
}

}  // namespace vorta::persistence_module
