#pragma once

// A run of distinct keys in descending order, held as the differences between
// neighbours in 32-bit words of 31 digits and a flag for more: the keys a long
// coboundary sum keeps lie close enough that one word mostly holds the
// difference, half the room of a 64-bit key, read without a mispredicted
// branch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_common/first_exception.hpp"

namespace vorta::persistence::detail {

// Blocks of words given back by one packed run and taken by another, so that a
// merge from one run into the next reuses what it has read past rather than
// the allocator (whose per-thread arenas would not see the blocks the tasks
// of a merge give back on other threads). The tasks of a merge share it;
// trim() keeps a few for the next sum and gives the rest back.
class PackedBlockPool {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

    PackedBlockPool() = default;
    PackedBlockPool(const PackedBlockPool&) = delete;
    PackedBlockPool& operator=(const PackedBlockPool&) = delete;
    ~PackedBlockPool() {
        for (std::uint32_t* b : spare_) std::free(b);
    }

    std::uint32_t* take() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (!spare_.empty()) {
                std::uint32_t* b = spare_.back();
                spare_.pop_back();
                return b;
            }
        }
        auto* b = static_cast<std::uint32_t*>(std::malloc(kBlockBytes));
        if (b == nullptr) throw std::bad_alloc();
        return b;
    }
    void give(std::uint32_t* b) {
        const std::lock_guard<std::mutex> guard(lock_);
        try {
            spare_.push_back(b);
        } catch (...) {
            std::free(b);
        }
    }
    void trim() {
        const std::lock_guard<std::mutex> guard(lock_);
        while (spare_.size() > kSpare) {
            std::free(spare_.back());
            spare_.pop_back();
        }
    }

private:
    static constexpr std::size_t kSpare = 4;
    std::mutex lock_;
    std::vector<std::uint32_t*> spare_;
};

// Keys are pushed at the back, each below the one before, and read from the
// front; a block is given back to the pool as soon as the front leaves it.
// Each block holds its first key whole, so that blocks are read on their own:
// a long merge is split among the team by blocks.
template <typename Key>
class PackedKeyRun {
    static_assert(std::is_trivially_copyable_v<Key>);
    // The most words of a difference: 31 bits a word.
    static constexpr std::size_t kMaxWords = (sizeof(Key) * 8 + 30) / 31;
    static constexpr std::uint32_t kMore = std::uint32_t{1} << 31;
    static constexpr std::size_t kBlockWords = PackedBlockPool::kBlockBytes / sizeof(std::uint32_t);
    // A merge of at least this many blocks is split into tasks of about
    // kTaskBlocks blocks each.
    static constexpr std::size_t kParallelBlocks = 32;
    static constexpr std::size_t kTaskBlocks = 16;

public:
    explicit PackedKeyRun(PackedBlockPool& pool) : pool_(&pool) {}
    PackedKeyRun(const PackedKeyRun&) = delete;
    PackedKeyRun& operator=(const PackedKeyRun&) = delete;
    ~PackedKeyRun() { clear(); }

    void swap(PackedKeyRun& other) noexcept {
        std::swap(pool_, other.pool_);
        blocks_.swap(other.blocks_);
        used_.swap(other.used_);
        firsts_.swap(other.firsts_);
        std::swap(head_, other.head_);
        std::swap(read_at_, other.read_at_);
        std::swap(size_, other.size_);
        std::swap(front_, other.front_);
        std::swap(last_, other.last_);
    }

    bool empty() const { return size_ == 0; }
    // The keys left to read.
    std::size_t size() const { return size_; }
    // The largest key left; not when empty.
    Key front() const { return front_; }

    // Appends k, smaller than every key pushed before.
    void push_back(Key k) {
        Writer out(*this);
        out.put(k);
        out.finish();
    }

    // Drops the largest key left.
    void pop_front() {
        if (--size_ == 0) {
            clear();
            return;
        }
        if (read_at_ == used_[head_]) {
            next_block();
            front_ = firsts_[head_];
            return;
        }
        const std::uint32_t* in = blocks_[head_] + read_at_;
        front_ -= read_delta(in);
        read_at_ = static_cast<std::uint32_t>(in - blocks_[head_]);
    }

    // Writes into `to` (cleared) the keys of this run and of the descending
    // distinct keys [fresh, fresh_end) that are in one of the two, in
    // descending order, and leaves this run empty: a key in both cancels.
    // A long merge runs as tasks of the OpenMP team, if any, in pieces by the
    // blocks of this run; the result is the same.
    void merge_into(const Key* fresh, const Key* fresh_end, PackedKeyRun& to) {
        to.clear();
        const std::size_t blocks = empty() ? 0 : blocks_.size() - head_;
        if (blocks < kParallelBlocks) {
            merge_blocks(head_, blocks_.size(), fresh, fresh_end, to);
            clear();
            return;
        }
        // Piece p takes blocks [first_block(p), first_block(p + 1)) and the
        // fresh keys above the next piece's first key, down to its own.
        const std::size_t pieces = blocks / kTaskBlocks;
        const auto first_block = [&](std::size_t p) { return head_ + p * blocks / pieces; };
        std::vector<const Key*> cut(pieces + 1, fresh_end);
        cut[0] = fresh;
        for (std::size_t p = 1; p < pieces; ++p) {
            const Key bound = firsts_[first_block(p)];
            cut[p] = std::partition_point(cut[p - 1], fresh_end, [bound](Key k) { return k > bound; });
        }
        std::vector<std::unique_ptr<PackedKeyRun>> parts;
        parts.reserve(pieces);
        for (std::size_t p = 0; p < pieces; ++p) parts.push_back(std::make_unique<PackedKeyRun>(*pool_));
        FirstException error;
#pragma omp taskgroup
        {
            for (std::size_t p = 0; p < pieces; ++p) {
#pragma omp task default(shared) firstprivate(p)
                error.guard([&] { merge_blocks(first_block(p), first_block(p + 1), cut[p], cut[p + 1], *parts[p]); });
            }
        }
        error.rethrow();
        // Every block read was given back on the way.
        blocks_.clear();
        clear();
        for (auto& part : parts) to.append(*part);
    }

    void clear() {
        for (std::size_t i = head_; i < blocks_.size(); ++i) {
            if (blocks_[i] != nullptr) pool_->give(blocks_[i]);
        }
        blocks_.clear();
        used_.clear();
        firsts_.clear();
        head_ = 0;
        read_at_ = 0;
        size_ = 0;
        last_ = Key{};
    }

private:
    // Appends to a run in locals; finish() writes them back.
    class Writer {
    public:
        explicit Writer(PackedKeyRun& run) : run_(run), last_(run.last_), size_(run.size_) {
            if (!run.blocks_.empty()) {
                at_ = run.blocks_.back() + run.used_.back();
                room_ = run.blocks_.back() + kBlockWords - kMaxWords;
            }
        }
        [[gnu::always_inline]] void put(Key k) {
            if (at_ == nullptr || at_ > room_) {
                open_block(k);
                return;
            }
            Key delta = last_ - k;
            while (delta >= kMore) {
                *at_++ = static_cast<std::uint32_t>(delta & (kMore - 1)) | kMore;
                delta >>= 31;
            }
            *at_++ = static_cast<std::uint32_t>(delta);
            last_ = k;
            ++size_;
        }
        void finish() {
            if (at_ != nullptr) run_.used_.back() = static_cast<std::uint32_t>(at_ - run_.blocks_.back());
            run_.last_ = last_;
            run_.size_ = size_;
        }

    private:
        // A new block, which starts with k whole.
        void open_block(Key k) {
            finish();
            run_.blocks_.push_back(nullptr);
            run_.blocks_.back() = run_.pool_->take();
            run_.used_.push_back(0);
            run_.firsts_.push_back(k);
            at_ = run_.blocks_.back();
            room_ = at_ + kBlockWords - kMaxWords;
            if (size_ == 0) {
                run_.head_ = run_.blocks_.size() - 1;
                run_.read_at_ = 0;
                run_.front_ = k;
            }
            last_ = k;
            ++size_;
        }

        PackedKeyRun& run_;
        std::uint32_t* at_ = nullptr;
        std::uint32_t* room_ = nullptr;  // a difference fits in the block from here down
        Key last_;
        std::size_t size_;
    };

    // The difference coded at `in`, which moves past it.
    [[gnu::always_inline]] static Key read_delta(const std::uint32_t*& in) {
        std::uint32_t w = *in++;
        Key delta = w & (kMore - 1);
        for (unsigned shift = 31; (w & kMore) != 0; shift += 31) {
            w = *in++;
            delta |= static_cast<Key>(w & (kMore - 1)) << shift;
        }
        return delta;
    }

    void next_block() {
        pool_->give(blocks_[head_]);
        blocks_[head_] = nullptr;
        ++head_;
        read_at_ = 0;
    }

    // Merges the keys left in blocks [begin, end) with [fresh, fresh_end) into
    // `to`, giving each block back once read. Only the blocks' own entries
    // are touched: pieces of one run merge at once.
    void merge_blocks(std::size_t begin, std::size_t end, const Key* fresh, const Key* fresh_end,
                      PackedKeyRun& to) {
        std::size_t block = begin;
        bool more = block < end;
        Key a{};
        const std::uint32_t* in = nullptr;
        const std::uint32_t* in_end = nullptr;
        if (more) {
            const bool at_head = block == head_;
            a = at_head ? front_ : firsts_[block];
            in = blocks_[block] + (at_head ? read_at_ : 0);
            in_end = blocks_[block] + used_[block];
        }
        // Moves a to the next key of the blocks; false past the last. The
        // places stay in locals: the words written could otherwise be the
        // block sizes for all the compiler knows.
        const auto next = [&] {
            if (in == in_end) {
                pool_->give(blocks_[block]);
                blocks_[block] = nullptr;
                if (++block == end) return false;
                a = firsts_[block];
                in = blocks_[block];
                in_end = in + used_[block];
                return true;
            }
            a -= read_delta(in);
            return true;
        };
        Writer out(to);
        while (more && fresh != fresh_end) {
            const Key b = *fresh;
            if (b > a) {
                out.put(b);
                ++fresh;
                continue;
            }
            if (b == a) {
                ++fresh;
            } else {
                out.put(a);
            }
            more = next();
        }
        for (; more; more = next()) out.put(a);
        for (; fresh != fresh_end; ++fresh) out.put(*fresh);
        out.finish();
    }

    // Moves the keys of `tail`, all below those of this run, to its end.
    void append(PackedKeyRun& tail) {
        if (tail.empty()) return;
        if (empty()) {
            swap(tail);
            return;
        }
        for (std::size_t i = tail.head_; i < tail.blocks_.size(); ++i) {
            blocks_.push_back(tail.blocks_[i]);
            used_.push_back(tail.used_[i]);
            firsts_.push_back(tail.firsts_[i]);
        }
        size_ += tail.size_;
        last_ = tail.last_;
        tail.blocks_.clear();
        tail.clear();
    }

    PackedBlockPool* pool_;
    std::vector<std::uint32_t*> blocks_;  // those before head_ are given back
    std::vector<std::uint32_t> used_;     // words written in each block
    std::vector<Key> firsts_;             // the first key of each block
    std::size_t head_ = 0;                // the block of the next key to read
    std::uint32_t read_at_ = 0;           // its word there
    std::size_t size_ = 0;
    Key front_{};
    Key last_{};  // the last key pushed: the next is coded as its distance below
};

}  // namespace vorta::persistence::detail
