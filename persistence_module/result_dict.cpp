#include "persistence_module/result_dict.hpp"

namespace vorta::persistence_module {

py::dict result_to_dict(const persistence::PersistenceResult& r) {
    py::list pairs;
    for (const auto& p : r.pairs) pairs.append(py::make_tuple(p.birth, p.death, p.dimension));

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
