#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core_common/huge_page_allocator.hpp"

namespace vorta::persistence {

// The simplices of one vertex count k: an open-addressing hash table (linear
// probing, power-of-two slot count, at most three quarters full) whose slots
// hold each sorted vertex list inline, followed by one counter, so that a
// lookup touches one place in memory. A free slot starts with -1 (no vertex
// is negative). Removal shifts the rest of the probe run back, so no
// tombstones accumulate.
class SimplexTable {
public:
    static constexpr std::size_t npos = ~std::size_t{0};

    explicit SimplexTable(std::size_t vertex_count);

    std::size_t vertex_count() const { return k_; }
    std::size_t size() const { return size_; }

    // Slot of the simplex with these k vertices, or npos. A slot stays valid
    // until the next insert or erase.
    std::size_t find(const std::int32_t* vertices) const;
    // Starts loading the home slot of these vertices, so that several
    // independent lookups wait on memory together rather than in turn.
    void prefetch(const std::int32_t* vertices) const {
        if (size_ != 0) __builtin_prefetch(slots_.data() + home(vertices) * width_);
    }
    // Stores an absent simplex with counter 0 and returns its slot. A failed
    // allocation leaves the table unchanged.
    std::size_t insert(const std::int32_t* vertices);
    void erase(std::size_t slot);
    std::uint32_t counter(std::size_t slot) const { return static_cast<std::uint32_t>(slots_[slot * width_ + k_]); }
    void set_counter(std::size_t slot, std::uint32_t value) {
        slots_[slot * width_ + k_] = static_cast<std::int32_t>(value);
    }

    // The simplices as one flat array of k ids each, in lexicographic order;
    // the table is released.
    std::vector<std::int32_t> take_sorted();
    void clear();

private:
    std::size_t home(const std::int32_t* vertices) const;
    bool same(std::size_t slot, const std::int32_t* vertices) const;
    void grow();

    std::size_t k_;
    std::size_t width_;  // k_ + 1
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::vector<std::int32_t, HugePageAllocator<std::int32_t>> slots_;
};

}  // namespace vorta::persistence
