#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vorta::persistence {

// A column under reduction over Z/2: the sum of the coboundaries added to it,
// each kept as its own run of distinct keys in a max-heap, with the runs in a
// heap by their largest key. Only the keys down to the pivot are ever taken
// out of their runs, so adding a coboundary costs little more than listing it,
// and a key that cancels leaves two small heaps rather than one large one.
// A long sum is now and then rewritten as one run sorted in descending order,
// which gives up its keys from the front at no cost.
template <typename Key>
class CoboundarySum {
public:
    void clear() {
        keys_.clear();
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
        runs_.push_back({run_begin_, keys_.size(), false});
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

    std::size_t size() const { return keys_.size(); }

private:
    // A long reduction adds many coboundaries whose keys mostly cancel: past
    // this many keys held, and twice what the last rewrite kept, the sum is
    // rewritten as one sorted run of the keys left. Each key is sorted once
    // whatever the rewrites, so rewriting often costs little and keeps the
    // keys few enough to stay in cache.
    static constexpr std::size_t kFirstCompaction = std::size_t{1} << 12;
    static constexpr std::size_t kGrowthBeforeCompaction = 2;

    // Leaves each key once if the runs hold it an odd number of times, else
    // not at all, in one sorted run; the sum, and so its pivot, stay as they
    // were. Only the keys added since the last rewrite are sorted; its run
    // is merged with them.
    void compact() {
        std::size_t sorted_begin = 0;
        std::size_t sorted_end = 0;
        std::size_t out = 0;
        for (const Run& r : runs_) {
            if (r.sorted) {
                sorted_begin = r.begin;
                sorted_end = r.end;
                out = std::max(out, r.end);
            }
        }
        // The sorted run lies before every heap run: pack those behind it.
        const std::size_t fresh_begin = out;
        for (const Run& r : runs_) {
            if (r.sorted) continue;
            for (std::size_t i = r.begin; i < r.end; ++i) keys_[out++] = keys_[i];
        }
        const auto at = [this](std::size_t i) { return keys_.begin() + static_cast<std::ptrdiff_t>(i); };
        std::sort(at(fresh_begin), at(out), std::greater<>());
        std::size_t fresh_end = fresh_begin;
        for (std::size_t i = fresh_begin; i < out;) {
            std::size_t j = i;
            while (j < out && keys_[j] == keys_[i]) ++j;
            if ((j - i) % 2 == 1) keys_[fresh_end++] = keys_[i];
            i = j;
        }
        // Both lists hold distinct keys: a key in both cancels. The kept run,
        // at most half the keys, is set aside and the merge written over
        // keys_ from the front, never past the next key of the new list.
        kept_.assign(at(sorted_begin), at(sorted_end));
        std::size_t a = 0;
        std::size_t b = fresh_begin;
        std::size_t w = 0;
        while (a < kept_.size() && b < fresh_end) {
            if (kept_[a] > keys_[b]) {
                keys_[w++] = kept_[a++];
            } else if (keys_[b] > kept_[a]) {
                keys_[w++] = keys_[b++];
            } else {
                ++a;
                ++b;
            }
        }
        while (a < kept_.size()) keys_[w++] = kept_[a++];
        while (b < fresh_end) keys_[w++] = keys_[b++];
        keys_.resize(w);
        const std::size_t kept = keys_.size();
        runs_.clear();
        tops_.clear();
        if (kept > 0) {
            runs_.push_back({0, kept, true});
            tops_.push_back({keys_[0], 0});
        }
        compact_at_ = std::max(kFirstCompaction, kGrowthBeforeCompaction * kept);
    }

    struct Run {
        std::size_t begin;
        std::size_t end;  // the run is keys_[begin, end)
        bool sorted;      // descending, else a max-heap
    };

    Key top(std::size_t at) const { return tops_[at].key; }

    // Removes the largest key of the run at heap position `at`.
    void take_top(std::size_t at) {
        Run& r = runs_[tops_[at].run];
        if (r.sorted) {
            ++r.begin;
        } else {
            std::pop_heap(keys_.begin() + static_cast<std::ptrdiff_t>(r.begin),
                          keys_.begin() + static_cast<std::ptrdiff_t>(r.end));
            --r.end;
        }
        if (r.end == r.begin) {
            tops_[at] = tops_.back();
            tops_.pop_back();
            if (at < tops_.size()) {
                sift_up(at);
                sift_down(at);
            }
        } else {
            tops_[at].key = keys_[r.begin];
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

    std::vector<Key> keys_;
    std::vector<Key> kept_;  // what the last rewrite kept, while a rewrite merges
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
