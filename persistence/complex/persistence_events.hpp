#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "persistence/complex/flat_complex.hpp"
#include "persistence/complex/simplex.hpp"
#include "persistence/values/persistence_options.hpp"
#include "persistence/values/persistence_result.hpp"
#include "persistence/values/result.hpp"

namespace vorta::persistence {

enum class PersistenceEventType : std::int32_t { ADD = 0, REMOVE = 1 };

struct PersistenceEvent {
    PersistenceEventType type = PersistenceEventType::ADD;
    Simplex simplex;
};

// Builds a complex from empty by events fed one at a time, then computes its
// exact persistence; every simplex is filtered by its dimension. A refused
// event is remembered and reported by finish(); later events are only
// counted, so a caller may feed events while still reading the stream and
// report its own reading errors first.
class PersistenceEventStream {
public:
    explicit PersistenceEventStream(const PersistenceOptions& options);

    // `vertices` sorted ascending and free of duplicates.
    void apply(PersistenceEventType type, std::span<const std::int32_t> vertices);
    Result<PersistenceResult> finish();

private:
    // `simplex`: the span or prepared simplex of these k vertices.
    template <typename Simplex>
    void apply_now(PersistenceEventType type, const Simplex& simplex, const std::int32_t* vertices, std::size_t k);
    void apply_oldest();

    PersistenceOptions options_;
    std::chrono::steady_clock::time_point t0_;
    std::uint64_t event_count_ = 0;
    std::optional<Result<PersistenceResult>> refusal_;
    FlatComplex complex_;
    // A small simplex is applied a few events later (or at finish), so that
    // its table slots load while the caller reads the ones after it.
    struct Pending {
        PersistenceEventType type = PersistenceEventType::ADD;
        PreparedSimplex simplex;
    };
    static constexpr std::size_t kLookahead = 4, kRing = 8;  // kRing > kLookahead, a power of two
    Pending pending_[kRing];
    std::size_t pending_begin_ = 0, pending_count_ = 0;
};

// The whole stream at once. Each simplex is taken as a vertex set (sorted and
// freed of duplicates first), as the Python layer already makes it.
Result<PersistenceResult> apply_persistence_events(const std::vector<PersistenceEvent>& events,
                                                   const PersistenceOptions& options);

}  // namespace vorta::persistence
