/*
 * Implements the stream's out-of-line steps and a driver that feeds a whole event vector through
 * it. Small events wait in the inline lookahead ring inside apply. Empty or oversized ones go
 * through apply_unprepared, which drains the ring first, so the complex always sees events in
 * stream order. finish drains the ring too, returns any stored refusal, and otherwise reduces the
 * flat complex, optionally drops short pairs, and fills the result.
 */
#include "persistence/complex/persistence_events.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "persistence/canonical_pipeline.hpp"
#include "persistence/complex/flat_complex_persistence.hpp"
#include "persistence/values/betti_numbers.hpp"

namespace vorta::persistence {

PersistenceEventStream::PersistenceEventStream(const PersistenceOptions& options)
    : options_(options), t0_(std::chrono::steady_clock::now()) {
    // A bad option set is stored as the refusal here, so every later apply only counts its event.
    if (auto r = validate_persistence_options(options_); r.code() != ErrorCode::SUCCESS) refusal_.emplace(std::move(r));
}

void PersistenceEventStream::refuse(std::int32_t code, const char* message) { refusal_.emplace(code, message); }

void PersistenceEventStream::apply_unprepared(PersistenceEventType type, std::span<const std::int32_t> vertices) {
    while (pending_count_ > 0) apply_oldest();
    apply_now(type, vertices, vertices.data(), vertices.size());
}

Result<PersistenceResult> PersistenceEventStream::finish() {
    while (pending_count_ > 0) apply_oldest();
    if (refusal_) {
        // On refusal the complex's tables are released instead of reduced.
        complex_ = FlatComplex{};
        return std::move(*refusal_);
    }
    PersistenceDiagram diagram = compute_flat_complex_persistence(complex_, options_.max_dim);
    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    if (options_.mode == PersistenceMode::APPROX) {
        const double inf = std::numeric_limits<double>::infinity();
        std::erase_if(pairs, [&](const PersistencePair& p) {
            // Under APPROX, finite pairs shorter than the tolerance are dropped, while pairs with
            // infinite death always stay. For example, with a tolerance of 0.5, the pair (1, 1.2)
            // goes and (1, 2) stays.
            return p.death != inf && options_.error_tolerance > std::abs(p.death - p.birth);
        });
    }

    PersistenceResult out;
    out.betti_numbers = compute_betti_numbers(pairs);
    out.operations = diagram.column_additions;
    out.pair_count = pairs.size();
    // An estimate of 32 bytes per event and per kept pair: 100 events and 10 pairs give 3520.
    out.memory_bytes = 32 * (event_count_ + pairs.size());
    out.backend = static_cast<std::int32_t>(PersistenceBackend::CPU_EXACT);
    out.mode = static_cast<std::int32_t>(options_.mode);
    out.approximation_applied = options_.mode == PersistenceMode::APPROX;
    out.approximation_tolerance = options_.error_tolerance;
    out.pairs = std::move(pairs);
    const auto t1 = std::chrono::steady_clock::now();
    out.elapsed_ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0_).count()) / 1e6;
    return out;
}

Result<PersistenceResult> apply_persistence_events(const std::vector<PersistenceEvent>& events,
                                                   const PersistenceOptions& options) {
    PersistenceEventStream stream(options);
    std::vector<std::int32_t> set;
    for (const PersistenceEvent& event : events) {
        const auto& v = event.simplex.vertices;
        // With greater_equal, adjacent_find stops where a vertex is not strictly below the next
        // one. Finding none means the list is already strictly ascending and is passed through
        // without a copy. Otherwise it is sorted and deduplicated in a buffer reused across
        // events.
        if (std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end()) {
            stream.apply(event.type, v);
            continue;
        }
        set.assign(v.begin(), v.end());
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        stream.apply(event.type, set);
    }
    return stream.finish();
}

}  // namespace vorta::persistence
