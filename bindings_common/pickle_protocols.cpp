/*
 * Registers with copyreg, for each type bound on m, a reducer that answers with the object's own
 * protocol 2 reduction.
 */
#include "bindings_common/pickle_protocols.hpp"

#include "bindings_common/bound_types.hpp"

namespace vorta::bindings {

namespace py = pybind11;

void reduce_as_protocol_two(py::module_& m) {
    const py::object register_reducer = py::module_::import("copyreg").attr("pickle");
    const py::cpp_function reduce([](py::handle self) { return self.attr("__reduce_ex__")(2); });
    // Types bound after this call get no reducer.
    for (PyTypeObject* type : bound_types(m)) register_reducer(py::handle(reinterpret_cast<PyObject*>(type)), reduce);
}

}  // namespace vorta::bindings
