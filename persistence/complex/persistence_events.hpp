#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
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

    // `vertices` sorted ascending and free of duplicates. Inline: it runs
    // once an event, in the caller's reading loop.
    void apply(PersistenceEventType type, std::span<const std::int32_t> vertices) {
        ++event_count_;
        if (refusal_) return;
        if (vertices.empty() || vertices.size() > PreparedSimplex::kMaxVertices) {
            apply_unprepared(type, vertices);
            return;
        }
        // Prepared before the oldest is applied, so that its loads start first.
        Pending& slot = pending_[(pending_begin_ + pending_count_) & (kRing - 1)];
        slot.type = type;
        complex_.prepare(vertices, slot.simplex);
        if (++pending_count_ > kLookahead) apply_oldest();
    }
    Result<PersistenceResult> finish();

private:
    // After the events still waiting, in stream order.
    void apply_unprepared(PersistenceEventType type, std::span<const std::int32_t> vertices);
    void apply_oldest() {
        const Pending& oldest = pending_[pending_begin_];
        pending_begin_ = (pending_begin_ + 1) & (kRing - 1);
        --pending_count_;
        apply_now(oldest.type, oldest.simplex, oldest.simplex.vertices, oldest.simplex.k);
    }
    // `simplex`: the span or prepared simplex of these k vertices.
    template <typename Simplex>
    void apply_now(PersistenceEventType type, const Simplex& simplex, const std::int32_t* vertices, std::size_t k) {
        if (refusal_) return;
        // Sorted: the first vertex is the smallest.
        if (k == 0 || vertices[0] < 0) {
            refuse(ErrorCode::INVALID_INPUT, "persistence event simplex must be non-empty and non-negative");
            return;
        }
        try {
            if (type == PersistenceEventType::ADD) {
                if (!complex_.add(simplex))
                    refuse(ErrorCode::INVALID_INPUT, "persistence event stream must add simplex faces before cofaces");
            } else {
                complex_.remove(simplex);
            }
        } catch (const std::exception& e) {
            refuse(ErrorCode::COMPUTATION_FAILED, e.what());
        }
    }
    void refuse(std::int32_t code, const char* message);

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
