#pragma once

#include <cstddef>
#include <span>

#include "persistence/values/persistence_options.hpp"
#include "persistence/values/persistence_result.hpp"
#include "persistence/values/result.hpp"

namespace vorta::persistence {

// Checks shared with the event-stream computation: an empty value on success,
// INVALID_INPUT with a fixed message otherwise.
Result<PersistenceResult> validate_persistence_options(const PersistenceOptions& options);
Result<PersistenceResult> validate_persistence_points(std::span<const double> points, std::size_t dimension);

// Vietoris–Rips persistence of n row-major points: checks, computation, noise
// and approximation filters, Betti numbers and diagnostics.
Result<PersistenceResult> compute_canonical_persistence(std::span<const double> points, std::size_t dimension,
                                                        const PersistenceOptions& options);

// Variants that change one option, then run compute_canonical_persistence.
Result<PersistenceResult> canonical_cohomology(std::span<const double> points, std::size_t dimension,
                                               const PersistenceOptions& options);
Result<PersistenceResult> canonical_ph4(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options);
Result<PersistenceResult> canonical_ph5(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options);
Result<PersistenceResult> canonical_ph6(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options);

}  // namespace vorta::persistence
