/*
 * Registers determinism_seed on the Python module, which stores its strictly unsigned argument as
 * a seed.
 */
#include <cstdint>

#include "bindings_common/strict_integer.hpp"
#include "persistence_module/registration.hpp"

namespace vorta::persistence_module {

namespace {

// Written by determinism_seed; no computation reads it.
thread_local std::uint64_t thread_seed = 0;

// The seed is thread_local, so each Python thread sets only its own.
void determinism_seed(bindings::StrictUnsigned seed) { thread_seed = seed; }

}  // namespace

void bind_determinism_seed(py::module_& m) {
    m.def("determinism_seed", &determinism_seed, "Set the thread-local RNG seed for deterministic reproducibility");
}

}  // namespace vorta::persistence_module
