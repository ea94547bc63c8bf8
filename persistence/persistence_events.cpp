/*
 * Replays add and remove events, in order, into a simplicial complex and computes its exact
 * persistence once at the end. A malformed simplex or an add with a missing facet stops the stream
 * with INVALID_INPUT, and exceptions from the complex become COMPUTATION_FAILED.
 */
#include "persistence/persistence_events.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include "persistence/canonical_pipeline.hpp"
#include "persistence/exact_persistence_engine.hpp"
#include "persistence/simplicial_complex.hpp"

namespace vorta::persistence {

namespace {

bool malformed(const Simplex& s) {
    if (s.vertices.empty()) return true;
    for (std::int32_t v : s.vertices)
        if (v < 0) return true;
    return false;
}

// An add needs every facet present already; the complex's hash map answers.
// Facets are built one at a time in one buffer, in checked_facets order, so a
// huge simplex without faces is refused at its first missing facet in O(k)
// memory rather than after building all k facets.
bool facets_present(const SimplicialComplex& complex, const Simplex& s, const DeterminismContract& contract) {
    // A vertex has no facets to require.
    if (s.dimension() < 1) return true;
    if (contract.level == DeterminismLevel::BITWISE && !contract.is_satisfied()) return true;
    const std::size_t k = s.vertices.size();
    Simplex facet;
    facet.vertices.reserve(k - 1);
    // Dropping each position in turn gives the k facets: for {0,1,2} they are {1,2}, {0,2} and
    // {0,1}.
    for (std::size_t skip = 0; skip < k; ++skip) {
        facet.vertices.clear();
        for (std::size_t i = 0; i < k; ++i)
            if (i != skip) facet.vertices.push_back(s.vertices[i]);
        facet.normalize();
        if (!complex.contains(facet, contract)) return false;
    }
    return true;
}

}  // namespace

Result<PersistenceResult> apply_persistence_events(const std::vector<PersistenceEvent>& events,
                                                   const PersistenceOptions& options) {
    if (auto r = validate_persistence_options(options); r.code() != ErrorCode::SUCCESS) return r;
    const auto t0 = std::chrono::steady_clock::now();

    SimplicialComplex complex;
    const DeterminismContract contract;
    for (const PersistenceEvent& event : events) {
        // This is checked before the complex is touched. On any error the partly built complex is
        // discarded along with the events already applied.
        if (malformed(event.simplex))
            return {ErrorCode::INVALID_INPUT, "persistence event simplex must be non-empty and non-negative"};
        try {
            if (event.type == PersistenceEventType::ADD) {
                if (!facets_present(complex, event.simplex, contract))
                    return {ErrorCode::INVALID_INPUT, "persistence event stream must add simplex faces before cofaces"};
                complex.add_simplex(event.simplex, contract);
            } else {
                // Removing an absent simplex, or one that is still a face of another, leaves the
                // complex unchanged instead of failing the stream.
                complex.remove_simplex(event.simplex, contract);
            }
        } catch (const std::exception& e) {
            return {ErrorCode::COMPUTATION_FAILED, e.what()};
        }
    }

    PersistenceDiagram diagram = compute_exact_persistence(complex, options.max_dim);
    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    // Pairs with infinite death always survive. A finite pair is dropped when its span is below
    // error_tolerance: with tolerance 0.5, birth 1 and death 1 is dropped, while birth 0 and death
    // 1 is kept.
    if (options.mode == PersistenceMode::APPROX) {
        const double inf = std::numeric_limits<double>::infinity();
        std::erase_if(pairs, [&](const PersistencePair& p) {
            return p.death != inf && options.error_tolerance > std::abs(p.death - p.birth);
        });
    }

    PersistenceResult out;
    // Betti numbers come from the trimmed list, so APPROX trimming can change them.
    out.betti_numbers = compute_betti_numbers(pairs);
    out.operations = diagram.column_additions;
    out.pair_count = pairs.size();
    // This is an estimate of 32 bytes per event and per kept pair: 10 events and 4 pairs give 448.
    out.memory_bytes = 32 * (static_cast<std::uint64_t>(events.size()) + pairs.size());
    out.backend = static_cast<std::int32_t>(PersistenceBackend::CPU_EXACT);
    out.mode = static_cast<std::int32_t>(options.mode);
    out.approximation_applied = options.mode == PersistenceMode::APPROX;
    out.approximation_tolerance = options.error_tolerance;
    out.pairs = std::move(pairs);
    const auto t1 = std::chrono::steady_clock::now();
    out.elapsed_ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) / 1e6;
    return out;
}

}  // namespace vorta::persistence
