#pragma once

// The column under reduction: a sum over Z/2 of the coboundaries added to it,
// which gives up its largest key left, the pivot.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "persistence/rips/reducer/descending_key_sort.hpp"
#include "persistence/rips/reducer/key_store.hpp"
#include "persistence/rips/reducer/odd_runs.hpp"
#include "persistence/rips/reducer/packed_key_run.hpp"

namespace vorta::persistence {

// A column under reduction over Z/2: the sum of the coboundaries added to it,
// each kept as its own run of distinct keys in a max-heap, with the runs in a
// heap by their largest key. Only the keys down to the pivot are ever taken
// out of their runs, so adding a coboundary costs little more than listing it,
// and a key that cancels leaves two small heaps rather than one large one.
// A long sum is now and then rewritten as one run in descending order, which
// gives up its keys from the front at no cost: a plain sorted run while it is
// short, a packed one once it keeps `packed_from` keys (packed_from_on_team:
// 8M keys on one thread, fewer per thread on a team, 1M at least).
template <typename Key>
class CoboundarySum {
public:
    // A sum is packed once it keeps `packed_from` keys (tests pass less).
    explicit CoboundarySum(std::size_t packed_from = kPackedFrom)
        : packed_from_(packed_from), kept_(pool_), next_(pool_) {}
    // Where each thread of a team of `threads` packs its sum: the team's plain
    // sums together keep up to kPlainKeysPerTeam keys, so that one thread keeps
    // the cheaper plain merges for the long sums of a full-radius cloud and
    // eight threads keep each sum's memory low.
    static std::size_t packed_from_on_team(int threads) {
        return std::max(kPackedFrom, kPlainKeysPerTeam / static_cast<std::size_t>(std::max(threads, 1)));
    }
    CoboundarySum(const CoboundarySum&) = delete;
    CoboundarySum& operator=(const CoboundarySum&) = delete;

    void clear() {
        // What a long column grew to is given back rather than held by the
        // thread for columns that mostly need little.
        if (keys_.capacity() > kKeptCapacity) keys_.release();
        keys_.clear();
        if (sorted_.capacity() > kKeptCapacity) {
            sorted_.release();
            sorted_next_.release();
        }
        sorted_.clear();
        sorted_at_ = 0;
        packed_ = false;
        kept_.clear();
        pool_.trim();
        runs_.clear();
        tops_.clear();
        compact_at_ = kFirstCompaction;
    }

    // Keys pushed between begin_run and end_run form one run; they must be
    // distinct.
    void begin_run() { run_begin_ = keys_.size(); }
    void push(Key k) { keys_.push_back(k); }
    void end_run() {
        if (keys_.size() == run_begin_) return;
        std::make_heap(keys_.begin() + static_cast<std::ptrdiff_t>(run_begin_), keys_.end());
        runs_.push_back({run_begin_, keys_.size()});
        tops_.push_back({keys_[run_begin_], static_cast<std::uint32_t>(runs_.size() - 1)});
        sift_up(tops_.size() - 1);
        if (keys_.size() >= compact_at_) compact();
    }

    // The largest key present an odd number of times, left in the sum; false
    // when every key cancels.
    bool pivot(Key& out) {
        while (!tops_.empty()) {
            const Key k = top(0);
            // A key equal to the largest lies, heap-ordered, under a chain of
            // equal keys: at a child of the root if anywhere.
            std::size_t twin = 0;
            if (tops_.size() > 1 && top(1) == k) {
                twin = 1;
            } else if (tops_.size() > 2 && top(2) == k) {
                twin = 2;
            }
            if (twin == 0) {
                out = k;
                return true;
            }
            take_top(twin);
            take_top(0);
        }
        return false;
    }

private:
    // A long reduction adds many coboundaries whose keys mostly cancel: past
    // this many keys in the heap runs, and half of what the sorted run holds,
    // the sum is rewritten as one sorted run of the keys left. Each key is
    // sorted once whatever the rewrites, so rewriting often costs little.
    static constexpr std::size_t kFirstCompaction = std::size_t{1} << 12;
    static constexpr std::size_t kSortedPerHeapKey = 2;
    // Past this many keys kept, the run is packed: about 6 bytes a key (4
    // packed, 2 in heap runs, which are rewritten at a quarter of the packed
    // keys) where a sorted run and the one it merges into hold 20. Below it
    // a plain merge is the cheaper one.
    static constexpr std::size_t kPackedFrom = std::size_t{1} << 20;
    static constexpr std::size_t kPackedPerHeapKey = 4;
    static constexpr std::size_t kPlainKeysPerTeam = std::size_t{1} << 23;
    // Heap-run and sorted-run room a thread keeps from one column to the next.
    static constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
    // The run id of the kept run (sorted or packed) in the heap of tops.
    static constexpr std::uint32_t kKeptRun = ~std::uint32_t{0};

    // Leaves each key once if the runs hold it an odd number of times, else
    // not at all, in the kept run; the sum, and so its pivot, stay as they
    // were. Only the keys of the heap runs are sorted; the kept run is merged
    // with them into the next one (a packed one reuses its blocks as it goes).
    // A long column is mostly reduced while the rest of the team waits: the
    // sort and the merge of a long sum are split among it as tasks.
    void compact() {
        std::size_t out = 0;
        for (const Run& r : runs_) {
            for (std::size_t i = r.begin; i < r.end; ++i) keys_[out++] = keys_[i];
        }
        detail::sort_keys_descending_in_tasks(keys_.data(), keys_.data() + out);
        const Key* fresh = keys_.data();
        const Key* const fresh_end = keep_odd_runs(keys_.data(), keys_.data() + out, std::equal_to<>());
        if (!packed_ && sorted_.size() - sorted_at_ + static_cast<std::size_t>(fresh_end - fresh) >= packed_from_) {
            // Once: the sorted run becomes the packed one.
            for (std::size_t i = sorted_at_; i < sorted_.size(); ++i) kept_.push_back(sorted_[i]);
            sorted_.release();
            sorted_next_.release();
            sorted_at_ = 0;
            packed_ = true;
        }
        std::size_t kept = 0;
        if (packed_) {
            kept_.merge_into(fresh, fresh_end, next_);
            kept_.swap(next_);
            kept = kept_.size();
        } else {
            merge_sorted(fresh, fresh_end);
            kept = sorted_.size();
        }
        keys_.clear();
        runs_.clear();
        tops_.clear();
        if (kept > 0) tops_.push_back({packed_ ? kept_.front() : sorted_[0], kKeptRun});
        compact_at_ = std::max(kFirstCompaction, kept / (packed_ ? kPackedPerHeapKey : kSortedPerHeapKey));
    }

    // Merges the sorted run's keys left with the descending distinct keys
    // [fresh, fresh_end) into a new sorted run: a key in both cancels.
    void merge_sorted(const Key* fresh, const Key* fresh_end) {
        sorted_next_.clear();
        sorted_next_.reserve_for(sorted_.size() - sorted_at_ + static_cast<std::size_t>(fresh_end - fresh));
        const Key* a = sorted_.data() + sorted_at_;
        const Key* const a_end = sorted_.data() + sorted_.size();
        while (a != a_end && fresh != fresh_end) {
            if (*a > *fresh) {
                sorted_next_.push_back(*a++);
            } else if (*fresh > *a) {
                sorted_next_.push_back(*fresh++);
            } else {
                ++a;
                ++fresh;
            }
        }
        for (; a != a_end; ++a) sorted_next_.push_back(*a);
        for (; fresh != fresh_end; ++fresh) sorted_next_.push_back(*fresh);
        sorted_.swap(sorted_next_);
        sorted_at_ = 0;
    }

    struct Run {
        std::size_t begin;
        std::size_t end;  // the run is keys_[begin, end), a max-heap
    };

    Key top(std::size_t at) const { return tops_[at].key; }

    // Removes the largest key of the run at heap position `at`.
    void take_top(std::size_t at) {
        bool emptied = false;
        if (tops_[at].run == kKeptRun && packed_) {
            kept_.pop_front();
            emptied = kept_.empty();
            if (!emptied) tops_[at].key = kept_.front();
        } else if (tops_[at].run == kKeptRun) {
            ++sorted_at_;
            emptied = sorted_at_ == sorted_.size();
            if (!emptied) tops_[at].key = sorted_[sorted_at_];
        } else {
            Run& r = runs_[tops_[at].run];
            std::pop_heap(keys_.begin() + static_cast<std::ptrdiff_t>(r.begin),
                          keys_.begin() + static_cast<std::ptrdiff_t>(r.end));
            --r.end;
            emptied = r.end == r.begin;
            if (!emptied) tops_[at].key = keys_[r.begin];
        }
        if (emptied) {
            tops_[at] = tops_.back();
            tops_.pop_back();
            if (at < tops_.size()) {
                sift_up(at);
                sift_down(at);
            }
        } else {
            sift_down(at);
        }
    }

    void sift_up(std::size_t at) {
        while (at > 0) {
            const std::size_t parent = (at - 1) / 2;
            if (!(top(parent) < top(at))) break;
            std::swap(tops_[parent], tops_[at]);
            at = parent;
        }
    }
    void sift_down(std::size_t at) {
        for (;;) {
            std::size_t largest = at;
            const std::size_t left = 2 * at + 1;
            if (left < tops_.size() && top(largest) < top(left)) largest = left;
            if (left + 1 < tops_.size() && top(largest) < top(left + 1)) largest = left + 1;
            if (largest == at) return;
            std::swap(tops_[largest], tops_[at]);
            at = largest;
        }
    }

    std::size_t packed_from_;
    detail::KeyStore<Key> keys_;  // the heap runs
    // What the last rewrite kept, less the keys taken since: sorted_ from
    // sorted_at_ on, or kept_ once packed_.
    detail::KeyStore<Key> sorted_;
    detail::KeyStore<Key> sorted_next_;  // the next rewrite while it merges
    std::size_t sorted_at_ = 0;
    bool packed_ = false;
    detail::PackedBlockPool pool_;
    detail::PackedKeyRun<Key> kept_;
    detail::PackedKeyRun<Key> next_;  // the next packed rewrite while it merges
    std::vector<Run> runs_;
    struct Top {
        Key key;  // the run's largest key
        std::uint32_t run;
    };
    std::vector<Top> tops_;  // a max-heap of the runs by their largest keys
    std::size_t run_begin_ = 0;
    std::size_t compact_at_ = kFirstCompaction;
};

}  // namespace vorta::persistence
