#include "persistence_module/result_dict.hpp"

#include <cstring>

namespace vorta::persistence_module {

namespace {

bool same_values(const persistence::PersistencePair& a, const persistence::PersistencePair& b) {
    return std::memcmp(&a.birth, &b.birth, sizeof a.birth) == 0 &&
           std::memcmp(&a.death, &b.death, sizeof a.death) == 0 && a.dimension == b.dimension;
}

// Made from the C API, so that running out of memory is the MemoryError it
// raises rather than a failed conversion.
py::tuple pair_tuple(const persistence::PersistencePair& p) {
    auto t = py::reinterpret_steal<py::tuple>(PyTuple_New(3));
    if (!t) throw py::error_already_set();
    const auto set = [&](Py_ssize_t i, PyObject* item) {
        if (item == nullptr) throw py::error_already_set();
        PyTuple_SET_ITEM(t.ptr(), i, item);
    };
    set(0, PyFloat_FromDouble(p.birth));
    set(1, PyFloat_FromDouble(p.death));
    set(2, PyLong_FromLong(p.dimension));
    return t;
}

// The (birth, death, dimension) tuples. Tuples are immutable, so a run of
// pairs with the same values (bit for bit) shares one tuple: a diagram of a
// large complex holds few distinct values.
py::list pair_list(const std::vector<persistence::PersistencePair>& pairs) {
    auto out = py::reinterpret_steal<py::list>(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
    if (!out) throw py::error_already_set();  // MemoryError
    py::tuple last;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        if (i == 0 || !same_values(p, pairs[i - 1])) {
            last = pair_tuple(p);
            // Numbers cannot form a cycle: the collector, which the many new
            // tuples would set off again and again, need not visit them.
            PyObject_GC_UnTrack(last.ptr());
        }
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), last.inc_ref().ptr());
    }
    return out;
}

}  // namespace

py::dict result_to_dict(const persistence::PersistenceResult& r) {
    py::list pairs = pair_list(r.pairs);

    py::dict diagnostics;
    diagnostics["elapsed_ms"] = r.elapsed_ms;
    diagnostics["operations"] = r.operations;
    diagnostics["pairs"] = r.pair_count;
    diagnostics["memory_bytes"] = r.memory_bytes;
    diagnostics["backend"] = r.backend;
    diagnostics["mode"] = r.mode;
    diagnostics["approximation_applied"] = r.approximation_applied;
    diagnostics["approximation_tolerance"] = r.approximation_tolerance;

    py::list betti;
    for (const auto b : r.betti_numbers) betti.append(b);

    py::dict out;
    out["pairs"] = std::move(pairs);
    out["betti_numbers"] = std::move(betti);
    out["diagnostics"] = std::move(diagnostics);
    return out;
}

}  // namespace vorta::persistence_module
