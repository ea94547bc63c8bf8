#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core_common/huge_page_allocator.hpp"

namespace vorta::persistence {

// The simplices of one vertex count k: an open-addressing hash table (linear
// probing, power-of-two slot count, at most three quarters full) whose slots
// hold each sorted vertex list inline, followed by one counter, so that a
// lookup touches one place in memory. A free slot starts with -1 (no vertex
// is negative). Removal shifts the rest of the probe run back, so no
// tombstones accumulate, and a table that removals leave nearly empty
// shrinks.
//
// A simplex's hash does not depend on the table's size, so a caller may work
// it out once, well before the lookup, and start loading the slot it names.
class SimplexTable {
public:
    static constexpr std::size_t npos = ~std::size_t{0};

    explicit SimplexTable(std::size_t vertex_count);

    std::size_t vertex_count() const { return k_; }
    std::size_t size() const { return size_; }
    std::size_t slot_count() const { return slots_.size() / width_; }

    static std::uint64_t hash(const std::int32_t* vertices, std::size_t k);
    std::uint64_t hash(const std::int32_t* vertices) const;

    // Slot of the simplex with these k vertices, or npos. A slot stays valid
    // until the next insert or erase. K, when not 0, is k known at compile
    // time.
    template <std::size_t K = 0>
    std::size_t find(const std::int32_t* vertices, std::uint64_t hash) const;
    std::size_t find(const std::int32_t* vertices) const { return find(vertices, hash(vertices)); }
    // Starts loading the home slot of a hash and the cache line after it,
    // where probes often run on, so that several independent lookups wait on
    // memory together rather than in turn. Always inlined: g++ takes a
    // function that does nothing but prefetch for one without effects and
    // deletes the calls to it.
    [[gnu::always_inline]] void prefetch(std::uint64_t hash) const {
        if (size_ != 0) {
            const std::int32_t* at = slots_.data() + home(hash) * width_;
            __builtin_prefetch(at);
            // An address, not a pointer: it may lie past the table's end.
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + 64));
        }
    }
    // Stores an absent simplex with counter 0 and returns its slot. A failed
    // allocation leaves the table unchanged.
    template <std::size_t K = 0>
    std::size_t insert(const std::int32_t* vertices, std::uint64_t hash);
    // Inserts the simplex as insert does unless it is present, in one probe
    // when there is room; true when it was inserted.
    template <std::size_t K = 0>
    bool insert_absent(const std::int32_t* vertices, std::uint64_t hash);
    std::size_t insert(const std::int32_t* vertices) { return insert(vertices, hash(vertices)); }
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
    std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
    template <std::size_t K>
    bool same(const std::int32_t* slot, const std::int32_t* vertices) const {
        return std::memcmp(slot, vertices, (K != 0 ? K : k_) * sizeof(std::int32_t)) == 0;
    }
    bool needs_room() const { return slots_.empty() || 4 * (size_ + 1) > 3 * (mask_ + 1); }
    void make_room() { rehash(std::max(kMinSlots, 2 * (mask_ + 1))); }
    // Stores the simplex with counter 0 in a free slot.
    template <std::size_t K>
    void place(std::size_t slot, const std::int32_t* vertices);

    static constexpr std::size_t kMinSlots = 16;
    // Moves every simplex into a table of `count` slots.
    void rehash(std::size_t count);

    std::size_t k_;
    std::size_t width_;  // k_ + 1
    std::size_t size_ = 0;
    std::int32_t largest_ = 0;  // no id stored since the last clear was larger
    std::size_t mask_ = 0;
    unsigned shift_ = 63;
    std::vector<std::int32_t, HugePageAllocator<std::int32_t>> slots_;
};

// Calls f with std::integral_constant<std::size_t, K>: K = k for the common
// vertex counts 1 to 4, so that their loops have a fixed length, else K = 0.
template <typename F>
decltype(auto) with_vertex_count(std::size_t k, F&& f) {
    switch (k) {
        case 1:
            return f(std::integral_constant<std::size_t, 1>{});
        case 2:
            return f(std::integral_constant<std::size_t, 2>{});
        case 3:
            return f(std::integral_constant<std::size_t, 3>{});
        case 4:
            return f(std::integral_constant<std::size_t, 4>{});
        default:
            return f(std::integral_constant<std::size_t, 0>{});
    }
}

inline std::uint64_t SimplexTable::hash(const std::int32_t* vertices, std::size_t k) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
    return with_vertex_count(k, [&](auto K) {
        const std::size_t n = K != 0 ? std::size_t{K} : k;
        std::uint64_t h = n * kMix;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<std::uint32_t>(vertices[i])) * kMix;
        h ^= h >> 29;
        return h * kMix;
    });
}

inline std::uint64_t SimplexTable::hash(const std::int32_t* vertices) const { return hash(vertices, k_); }

template <std::size_t K>
std::size_t SimplexTable::find(const std::int32_t* vertices, std::uint64_t hash) const {
    if (size_ == 0) return npos;
    const std::size_t width = K != 0 ? K + 1 : width_;
    for (std::size_t s = home(hash);; s = (s + 1) & mask_) {
        const std::int32_t* r = slots_.data() + s * width;
        if (r[0] < 0) return npos;
        if (same<K>(r, vertices)) return s;
    }
}

template <std::size_t K>
bool SimplexTable::insert_absent(const std::int32_t* vertices, std::uint64_t hash) {
    if (size_ == 0 || needs_room() || size_ >= 0xffffffffU) {
        if (find<K>(vertices, hash) != npos) return false;
        insert<K>(vertices, hash);
        return true;
    }
    const std::size_t width = K != 0 ? K + 1 : width_;
    std::size_t s = home(hash);
    for (;; s = (s + 1) & mask_) {
        const std::int32_t* r = slots_.data() + s * width;
        if (r[0] < 0) break;
        if (same<K>(r, vertices)) return false;
    }
    place<K>(s, vertices);
    return true;
}

template <std::size_t K>
std::size_t SimplexTable::insert(const std::int32_t* vertices, std::uint64_t hash) {
    // Counters hold ranks after sorting.
    if (size_ >= 0xffffffffU) throw std::length_error("too many simplices of one dimension");
    if (needs_room()) make_room();
    const std::size_t width = K != 0 ? K + 1 : width_;
    std::size_t s = home(hash);
    while (slots_[s * width] >= 0) s = (s + 1) & mask_;
    place<K>(s, vertices);
    return s;
}

template <std::size_t K>
void SimplexTable::place(std::size_t slot, const std::int32_t* vertices) {
    const std::size_t width = K != 0 ? K + 1 : width_;
    std::int32_t* r = slots_.data() + slot * width;
    for (std::size_t i = 0; i + 1 < width; ++i) r[i] = vertices[i];  // a loop of fixed length, not a memmove call
    r[width - 1] = 0;
    largest_ = std::max(largest_, vertices[width - 2]);
    ++size_;
}

}  // namespace vorta::persistence
