#pragma once

// The column under reduction: a sum over Z/2 of the coboundaries added to it,
// which gives up its largest key left, the pivot.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "persistence/rips/reducer/key_store.hpp"
#include "persistence/rips/reducer/odd_runs.hpp"

namespace vorta::persistence {

// A reduction's pivots only fall: what a column adds cancels its pivot, and
// every key it holds above it cancels too (an owner's column, or an apparent
// one, has nothing left above its pivot). So the sum is a monotone priority
// queue, a radix heap of bytes: a key sits in the bucket of the highest byte
// in which it differs from the last pivot and of its own value of that byte,
// and copies of the pivot itself are only counted. A push is an append; the
// next pivot is the largest key of the largest bucket of the lowest byte that
// holds any, and that bucket's keys move on the way to buckets of lower
// bytes, so that a key moves once for each byte at most, and most keys, lying
// far below the final pivot, never. Keys above the last pivot are dropped as
// they come: they cancel. A sum that grows past compact_at_ keys cancels its
// pairs bucket by bucket.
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
        for_each_bucket(occupied_, [&](std::size_t b) { buckets_[b].clear(); });
        // Room a thread's columns grew to is given back now and then rather
        // than held for columns that mostly need little.
        if (placed_ > kKeptPlacements) {
            for_each_bucket(touched_, [&](std::size_t b) { buckets_[b].release(); });
            touched_ = {};
            placed_ = 0;
        }
        levels_ = 0;
        occupied_ = {};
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
        place(k);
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
            if (levels_ == 0) return false;
            const std::size_t level = static_cast<std::size_t>(std::countr_zero(levels_));
            const std::size_t b = level * 256 + highest_byte(level);
            detail::KeyStore<Key>& from = buckets_[b];
            Key top = from[0];
            for (std::size_t i = 1; i < from.size(); ++i) top = from[i] > top ? from[i] : top;
            last_ = top;
            unmark(b);
            stored_ -= from.size();
            // Every key of the bucket agrees with the new pivot down to its
            // byte `level`: it lands in a bucket of a lower byte.
            for (std::size_t i = 0; i < from.size(); ++i) {
                const Key k = from[i];
                if (k == top) {
                    ++copies_;
                    continue;
                }
                place(k);
                ++stored_;
            }
            // Its keys now lie in lower buckets: a long column's room is not
            // held twice.
            if (from.capacity() > kHeldBucketKeys) {
                from.release();
            } else {
                from.clear();
            }
        }
    }

private:
    static constexpr std::size_t kBytes = sizeof(Key);
    static_assert(kBytes <= 32);
    // A long sum cancels its pairs once it holds this many keys, and again
    // each time it has doubled since (grown eightfold, where few cancelled).
    static constexpr std::size_t kFirstCompaction = std::size_t{1} << 22;
    // Keys placed in buckets, since their room was last given back, past
    // which clear() gives it back: the room is at most twice that.
    static constexpr std::size_t kKeptPlacements = std::size_t{1} << 18;
    // A bucket emptied into lower ones keeps its room up to this many keys.
    static constexpr std::size_t kHeldBucketKeys = std::size_t{1} << 16;

    // Appends k, below the last pivot, to its bucket.
    void place(Key k) {
        const Key x = last_ ^ k;
        std::size_t level = 0;
        if constexpr (kBytes == 8) {
            level = (static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(x))) - 1) / 8;
        } else {
            const auto hi = static_cast<std::uint64_t>(x >> 64);
            level = hi != 0 ? 8 + (static_cast<std::size_t>(std::bit_width(hi)) - 1) / 8
                            : (static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(x))) - 1) / 8;
        }
        const auto byte = static_cast<std::size_t>(static_cast<std::uint64_t>(k >> (8 * level)) & 0xffu);
        const std::size_t b = level * 256 + byte;
        buckets_[b].push_back(k);
        ++placed_;
        levels_ |= std::uint32_t{1} << level;
        occupied_[b / 64] |= std::uint64_t{1} << (b % 64);
        touched_[b / 64] |= std::uint64_t{1} << (b % 64);
    }

    void unmark(std::size_t b) {
        occupied_[b / 64] &= ~(std::uint64_t{1} << (b % 64));
        const std::size_t level = b / 256;
        const std::size_t w = level * 4;
        if ((occupied_[w] | occupied_[w + 1] | occupied_[w + 2] | occupied_[w + 3]) == 0) {
            levels_ &= ~(std::uint32_t{1} << level);
        }
    }

    // The largest byte value of an occupied bucket of `level`, which has one.
    std::size_t highest_byte(std::size_t level) const {
        for (std::size_t w = 4; w-- > 0;) {
            const std::uint64_t bits = occupied_[level * 4 + w];
            if (bits != 0) return w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
        }
        return 0;
    }

    // Calls visit(b) for every bucket b marked in `marks` (a copy: visit may
    // change the marks).
    template <typename Visit>
    static void for_each_bucket(std::array<std::uint64_t, kBytes * 4> marks, Visit&& visit) {
        for (std::size_t w = 0; w < marks.size(); ++w) {
            for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
                visit(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        }
    }

    // Cancels the pairs within each bucket: a key's copies all lie in one.
    void compact() {
        const std::size_t before = stored_;
        stored_ = 0;
        for_each_bucket(occupied_, [&](std::size_t b) {
            detail::KeyStore<Key>& keys = buckets_[b];
            std::sort(keys.begin(), keys.end(), std::greater<>());
            const Key* kept = keep_odd_runs(keys.begin(), keys.end(), std::equal_to<>());
            const auto left = static_cast<std::size_t>(kept - keys.data());
            keys.truncate(left);
            if (left == 0) unmark(b);
            stored_ += left;
        });
        // Where few pairs cancelled, as in a long column whose keys lie far
        // below its pivots, sorting them again soon would buy little.
        compact_at_ = std::max(first_compaction_, (2 * stored_ > before ? 8 : 2) * stored_);
    }

    std::array<detail::KeyStore<Key>, kBytes * 256> buckets_;  // level * 256 + byte
    std::uint32_t levels_ = 0;                                // bit l: a bucket of level l holds keys
    std::array<std::uint64_t, kBytes * 4> occupied_{};        // bit b: bucket b holds keys
    std::array<std::uint64_t, kBytes * 4> touched_{};         // bit b: bucket b may hold room
    std::size_t stored_ = 0;                                  // keys in the buckets
    std::size_t copies_ = 0;                                  // copies of last_
    std::size_t placed_ = 0;                                  // keys placed since room was given back
    Key last_ = ~Key{0};
    std::size_t first_compaction_;
    std::size_t compact_at_;
};

}  // namespace vorta::persistence
