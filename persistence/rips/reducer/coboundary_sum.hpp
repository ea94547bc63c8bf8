#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

#include "persistence/rips/reducer/descending_key_sort.hpp"
#include "persistence/rips/reducer/reducer_building_blocks.hpp"

namespace vorta::persistence {

namespace detail {

// A growable array of keys. It grows by realloc, which moves the pages of a
// large block instead of copying them: a long sum that grows is not held
// twice on the way.
template <typename Key>
class KeyStore {
    static_assert(std::is_trivially_copyable_v<Key>);

public:
    KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;
    ~KeyStore() { std::free(data_); }

    void push_back(Key k) {
        if (size_ == capacity_) reserve(std::max<std::size_t>(1024, 2 * capacity_));
        data_[size_++] = k;
    }
    void assign(const Key* first, const Key* last) {
        const auto n = static_cast<std::size_t>(last - first);
        if (n > capacity_) {
            // Nothing held is kept: no need to move it.
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            reserve(n);
        }
        std::copy(first, last, data_);
        size_ = n;
    }
    // Shortens the array to n keys.
    void truncate(std::size_t n) { size_ = std::min(size_, n); }
    void clear() { size_ = 0; }

    std::size_t size() const { return size_; }
    Key* data() { return data_; }
    Key* begin() { return data_; }
    Key* end() { return data_ + size_; }
    Key& operator[](std::size_t i) { return data_[i]; }
    const Key& operator[](std::size_t i) const { return data_[i]; }

private:
    void reserve(std::size_t capacity) {
        void* grown = std::realloc(data_, capacity * sizeof(Key));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<Key*>(grown);
        capacity_ = capacity;
    }

    Key* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace detail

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

private:
    // A long reduction adds many coboundaries whose keys mostly cancel: past
    // this many keys held, and half again what the last rewrite kept, the sum
    // is rewritten as one sorted run of the keys left. Each key is sorted once
    // whatever the rewrites, so rewriting often costs little, keeps the keys
    // few enough to stay in cache and bounds a long sum's peak at about twice
    // what it keeps (the keys held and the shorter list set aside).
    static constexpr std::size_t kFirstCompaction = std::size_t{1} << 12;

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
        const auto at = [this](std::size_t i) { return keys_.data() + i; };
        sort_keys_descending(keys_.data() + fresh_begin, keys_.data() + out);
        const std::size_t fresh_end = static_cast<std::size_t>(
            keep_odd_runs(keys_.data() + fresh_begin, keys_.data() + out, std::equal_to<>()) - keys_.data());
        // Both lists hold distinct keys: a key in both cancels. The shorter
        // list is set aside and the merge written over keys_ from the end
        // that cannot overtake the other list's next key.
        const std::size_t kept_size = sorted_end - sorted_begin;
        const std::size_t fresh_size = fresh_end - fresh_begin;
        std::size_t w = 0;
        if (fresh_size <= kept_size) {
            // From the back: the smallest keys last, behind the kept run's
            // unread part.
            aside_.assign(at(fresh_begin), at(fresh_end));
            std::size_t a = sorted_end;
            std::size_t b = aside_.size();
            std::size_t top = fresh_end;
            while (a > sorted_begin && b > 0) {
                if (keys_[a - 1] < aside_[b - 1]) {
                    keys_[--top] = keys_[--a];
                } else if (aside_[b - 1] < keys_[a - 1]) {
                    keys_[--top] = aside_[--b];
                } else {
                    --a;
                    --b;
                }
            }
            while (b > 0) keys_[--top] = aside_[--b];
            // The kept run's rest, then what the merge wrote, to the front.
            if (sorted_begin > 0) std::copy(at(sorted_begin), at(a), at(0));
            w = a - sorted_begin;
            if (w < top) std::copy(at(top), at(fresh_end), at(w));
            w += fresh_end - top;
        } else {
            aside_.assign(at(sorted_begin), at(sorted_end));
            std::size_t a = 0;
            std::size_t b = fresh_begin;
            while (a < aside_.size() && b < fresh_end) {
                if (aside_[a] > keys_[b]) {
                    keys_[w++] = aside_[a++];
                } else if (keys_[b] > aside_[a]) {
                    keys_[w++] = keys_[b++];
                } else {
                    ++a;
                    ++b;
                }
            }
            while (a < aside_.size()) keys_[w++] = aside_[a++];
            while (b < fresh_end) keys_[w++] = keys_[b++];
        }
        keys_.truncate(w);
        const std::size_t kept = keys_.size();
        runs_.clear();
        tops_.clear();
        if (kept > 0) {
            runs_.push_back({0, kept, true});
            tops_.push_back({keys_[0], 0});
        }
        compact_at_ = std::max(kFirstCompaction, kept + kept / 2);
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

    detail::KeyStore<Key> keys_;
    detail::KeyStore<Key> aside_;  // the shorter list while a rewrite merges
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
