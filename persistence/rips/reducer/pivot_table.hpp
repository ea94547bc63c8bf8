#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorta::persistence {

// Which column of a reduction owns each pivot, shared by the threads that
// reduce: a lock-free hash map from a pivot's simplex index to the position of
// its column. An entry is made once and its owner only changes by
// compare-and-swap, so every thread sees each pivot's owners in one order.
// Open addressing with linear probing over a table sized for `capacity`
// pivots at most (the columns of the reduction).
class PivotTable {
public:
    static constexpr std::uint32_t kNoColumn = ~std::uint32_t{0};
    // The owner recorded for the pivot of an apparent column, which has no
    // place among the columns reduced.
    static constexpr std::uint32_t kApparentColumn = kNoColumn - 1;

    PivotTable() = default;
    explicit PivotTable(std::size_t capacity)
        : slots_(capacity + capacity / 3 + 16),
          keys_(std::make_unique<std::atomic<std::uint64_t>[]>(slots_)),
          owners_(std::make_unique<std::atomic<std::uint32_t>[]>(slots_)) {
        for (std::size_t i = 0; i < slots_; ++i) {
            keys_[i].store(kEmpty, std::memory_order_relaxed);
            owners_[i].store(kNoColumn, std::memory_order_relaxed);
        }
    }

    // The owner of `pivot`, kNoColumn for none (yet).
    std::uint32_t owner(std::uint64_t pivot) const {
        if (slots_ == 0) return kNoColumn;
        for (std::size_t i = slot(pivot);; i = next(i)) {
            const std::uint64_t k = keys_[i].load(std::memory_order_acquire);
            if (k == pivot) return owners_[i].load(std::memory_order_acquire);
            if (k == kEmpty) return kNoColumn;
        }
    }
    bool contains(std::uint64_t pivot) const { return owner(pivot) != kNoColumn; }

    // Makes `column` the owner of `pivot` if `expected` still is (kNoColumn: no
    // owner yet); otherwise leaves the table and stores the present owner in
    // `expected`. Publishes what the thread wrote before.
    bool exchange_owner(std::uint64_t pivot, std::uint32_t& expected, std::uint32_t column) {
        for (std::size_t i = slot(pivot);; i = next(i)) {
            std::uint64_t k = keys_[i].load(std::memory_order_acquire);
            if (k == kEmpty && keys_[i].compare_exchange_strong(k, pivot, std::memory_order_acq_rel)) k = pivot;
            if (k != pivot) continue;
            return owners_[i].compare_exchange_strong(expected, column, std::memory_order_acq_rel,
                                                      std::memory_order_acquire);
        }
    }

    // Records `column` as the owner of a pivot that has none.
    void insert(std::uint64_t pivot, std::uint32_t column) {
        std::uint32_t expected = kNoColumn;
        exchange_owner(pivot, expected, column);
    }

    // Calls visit(pivot, owner) for every owned pivot, in table order. Not
    // while columns are being reduced.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t i = 0; i < slots_; ++i) {
            const std::uint32_t o = owners_[i].load(std::memory_order_relaxed);
            if (o != kNoColumn) visit(keys_[i].load(std::memory_order_relaxed), o);
        }
    }

private:
    // No simplex index reaches 2^64 - 1.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::size_t slot(std::uint64_t key) const {
        const std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * slots_) >> 64);
    }
    std::size_t next(std::size_t i) const { return i + 1 == slots_ ? 0 : i + 1; }

    std::size_t slots_ = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> keys_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> owners_;
};

}  // namespace vorta::persistence
