/*
 * Builds the extension module: sets its docstring and version, registers every class and function
 * family, sets the feature flags, then installs the bindings-wide hooks.
 */
#include <pybind11/options.h>
#include <pybind11/pybind11.h>

#include "algorithms_module/registration.hpp"
#include "bindings_common/module_entry.hpp"
#include "bindings_common/pickle_protocols.hpp"
#include "bindings_common/unbound_instances.hpp"
#include "bindings_common/uninitialised_instances.hpp"

namespace vorta::algorithms_module {

void define_module(py::module_& m) {
    // The option holds only while options is in scope, which covers every registration in this
    // function.
    py::options options;
    options.disable_enum_members_docstring();

    m.doc() = "Vorta Algorithms: High-performance C++ implementations";
    m.attr("__version__") = "0.1.0";
    bind_distance_matrix_computers(m);
    bind_knn_computers(m);
    bind_mapper_algorithms(m);
    bind_diagram_conv1d_layers(m);
    bind_pairwise_distances_function(m);
    bind_knn_function(m);
    m.attr("HAS_OPENMP") = false;
    m.attr("HAS_SIMD") = false;
    m.attr("HAS_CUDA") = false;
    // The hooks are installed last, after every family's classes exist.
    bindings::refuse_uninitialised_instances(m);
    bindings::refuse_unbound_instances();
    bindings::reduce_as_protocol_two(m);
}

}  // namespace vorta::algorithms_module

VORTA_MODULE(ostrand, m) { vorta::algorithms_module::define_module(m); }
