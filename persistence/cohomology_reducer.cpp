/*
 * Ignores every argument and returns a value-initialized PersistenceDiagram.
 */
#include "persistence/cohomology_reducer.hpp"

namespace vorta::persistence {

PersistenceDiagram compute_rips_cohomology(std::int32_t, std::int32_t, double,
                                           const std::vector<std::vector<std::int32_t>>&,
                                           const std::unordered_map<std::uint64_t, double>&) {
    return {};
}

}  // namespace vorta::persistence
