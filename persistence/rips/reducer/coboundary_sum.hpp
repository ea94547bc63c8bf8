#pragma once

// The column under reduction: a sum over Z/2 of the coboundaries added to it,
// which gives up its largest key left, the pivot.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "persistence/rips/reducer/descending_key_sort.hpp"
#include "persistence/rips/reducer/key_store.hpp"
#include "persistence/rips/reducer/odd_runs.hpp"

namespace vorta::persistence {

// A reduction's pivots only fall: what a column adds cancels its pivot, and
// every key it holds above it cancels too (an owner's column, or an apparent
// one, has nothing left above its pivot). So the sum is a monotone priority
// queue: keys sit in buckets by the highest bit in which they differ from
// the last pivot, bucket 0 counting the copies of the pivot itself. A push
// is an append; the next pivot comes from the lowest bucket that holds any,
// whose keys move down to lower buckets on the way, so that a key moves a few
// times at most and most keys, lying far below the final pivot, never. Keys
// above the last pivot are dropped as they come: they cancel. A sum that
// grows past compact_at_ keys cancels its pairs bucket by bucket.
//
// Contract: between pivot() calls, the keys pushed above the last pivot
// returned cancel among themselves; before the first pivot() call any keys
// may come.
template <typename Key>
class CoboundarySum {
public:
    // The sum first cancels its pairs at `first_compaction` keys (tests pass less).
    explicit CoboundarySum(std::size_t first_compaction = kFirstCompaction)
        : first_compaction_(first_compaction), compact_at_(first_compaction) {}
    CoboundarySum(const CoboundarySum&) = delete;
    CoboundarySum& operator=(const CoboundarySum&) = delete;

    void clear() {
        // What a long column grew to is given back rather than held by the
        // thread for columns that mostly need little.
        for (std::size_t b = 1; b <= kBits; ++b) {
            if (buckets_[b].capacity() > kKeptCapacity) buckets_[b].release();
            buckets_[b].clear();
        }
        occupied_ = 0;
        stored_ = 0;
        copies_ = 0;
        last_ = ~Key{0};
        compact_at_ = first_compaction_;
    }

    // Runs only group the pushes of one coboundary; the heap has no use for them.
    void begin_run() {}
    void end_run() {
        if (stored_ >= compact_at_) compact();
    }

    void push(Key k) {
        if (k > last_) return;
        if (k == last_) {
            ++copies_;
            return;
        }
        const std::size_t b = bucket(k);
        buckets_[b].push_back(k);
        occupied_ |= Mask{1} << (b - 1);
        ++stored_;
    }

    // The largest key present an odd number of times, left in the sum; false
    // when every key cancels.
    bool pivot(Key& out) {
        for (;;) {
            if (copies_ % 2 == 1) {
                copies_ = 1;
                out = last_;
                return true;
            }
            copies_ = 0;
            if (occupied_ == 0) return false;
            const std::size_t b = lowest_occupied();
            detail::KeyStore<Key>& from = buckets_[b];
            Key top = from[0];
            for (std::size_t i = 1; i < from.size(); ++i) top = from[i] > top ? from[i] : top;
            last_ = top;
            occupied_ &= ~(Mask{1} << (b - 1));
            stored_ -= from.size();
            // Every key of the bucket is below the old pivot and agrees with
            // the new one above bit b - 1: it lands in a lower bucket.
            for (std::size_t i = 0; i < from.size(); ++i) {
                const Key k = from[i];
                if (k == top) {
                    ++copies_;
                    continue;
                }
                const std::size_t to = bucket(k);
                buckets_[to].push_back(k);
                occupied_ |= Mask{1} << (to - 1);
                ++stored_;
            }
            from.clear();
        }
    }

private:
    static constexpr std::size_t kBits = sizeof(Key) * 8;
    using Mask = unsigned __int128;
    static_assert(kBits <= 128);
    // A long sum cancels its pairs once it holds this many keys, and again
    // each time it has doubled since.
    static constexpr std::size_t kFirstCompaction = std::size_t{1} << 20;
    // Bucket room a thread keeps from one column to the next.
    static constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;

    // 1 + the highest bit in which k differs from the last pivot, k below it.
    std::size_t bucket(Key k) const {
        const Key x = last_ ^ k;
        if constexpr (kBits == 64) {
            return static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(x)));
        } else {
            const auto hi = static_cast<std::uint64_t>(x >> 64);
            return hi != 0 ? 64 + static_cast<std::size_t>(std::bit_width(hi))
                           : static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(x)));
        }
    }

    std::size_t lowest_occupied() const {
        const auto lo = static_cast<std::uint64_t>(occupied_);
        if (lo != 0) return 1 + static_cast<std::size_t>(std::countr_zero(lo));
        return 65 + static_cast<std::size_t>(std::countr_zero(static_cast<std::uint64_t>(occupied_ >> 64)));
    }

    // Cancels the pairs within each bucket: a key's copies all lie in one.
    void compact() {
        const std::size_t before = stored_;
        stored_ = 0;
        for (std::size_t b = 1; b <= kBits; ++b) {
            detail::KeyStore<Key>& keys = buckets_[b];
            if (keys.size() == 0) continue;
            detail::sort_keys_descending_in_tasks(keys.data(), keys.data() + keys.size());
            const Key* kept = keep_odd_runs(keys.data(), keys.data() + keys.size(), std::equal_to<>());
            const auto left = static_cast<std::size_t>(kept - keys.data());
            keys.truncate(left);
            if (left == 0) occupied_ &= ~(Mask{1} << (b - 1));
            stored_ += left;
        }
        // Where few pairs cancelled, as in a long column whose keys lie far
        // below its pivots, sorting them again soon would buy little.
        compact_at_ = std::max(first_compaction_, (2 * stored_ > before ? 8 : 2) * stored_);
    }

    std::array<detail::KeyStore<Key>, kBits + 1> buckets_;  // 1 .. kBits; 0 is copies_
    Mask occupied_ = 0;                           // bit b - 1: bucket b holds keys
    std::size_t stored_ = 0;                      // keys in the buckets
    std::size_t copies_ = 0;                      // copies of last_
    Key last_ = ~Key{0};
    std::size_t first_compaction_;
    std::size_t compact_at_;
};

}  // namespace vorta::persistence
