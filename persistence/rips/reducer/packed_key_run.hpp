#pragma once

// A run of distinct keys in descending order, held as the differences between
// neighbours in 32-bit words of 31 digits and a flag for more: the keys a long
// coboundary sum keeps lie close enough that one word mostly holds the
// difference, half the room of a 64-bit key, read without a mispredicted
// branch.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorta::persistence::detail {

// Blocks of words given back by one packed run and taken by another, so that a
// merge from one run into the next reuses what it has read past. Keeps a few
// for the next sum; gives the rest back.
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
        if (!spare_.empty()) {
            std::uint32_t* b = spare_.back();
            spare_.pop_back();
            return b;
        }
        auto* b = static_cast<std::uint32_t*>(std::malloc(kBlockBytes));
        if (b == nullptr) throw std::bad_alloc();
        return b;
    }
    void give(std::uint32_t* b) {
        if (spare_.size() < kSpare) {
            spare_.push_back(b);
        } else {
            std::free(b);
        }
    }

private:
    static constexpr std::size_t kSpare = 4;
    std::vector<std::uint32_t*> spare_;
};

// Keys are pushed at the back, each below the one before, and read from the
// front; a block is given back to the pool as soon as the front leaves it.
template <typename Key>
class PackedKeyRun {
    static_assert(std::is_trivially_copyable_v<Key>);
    // The most words of a difference: 31 bits a word.
    static constexpr std::size_t kMaxWords = (sizeof(Key) * 8 + 30) / 31;
    static constexpr std::uint32_t kMore = std::uint32_t{1} << 31;
    static constexpr std::size_t kBlockWords = PackedBlockPool::kBlockBytes / sizeof(std::uint32_t);

public:
    explicit PackedKeyRun(PackedBlockPool& pool) : pool_(&pool) {}
    PackedKeyRun(const PackedKeyRun&) = delete;
    PackedKeyRun& operator=(const PackedKeyRun&) = delete;
    ~PackedKeyRun() { clear(); }

    void swap(PackedKeyRun& other) noexcept {
        std::swap(pool_, other.pool_);
        blocks_.swap(other.blocks_);
        used_.swap(other.used_);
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
        if (read_at_ == used_[head_]) next_block();
        front_ -= read_delta(blocks_[head_], read_at_);
    }

    // Writes into `to` (cleared) the keys of this run and of the descending
    // distinct keys [fresh, fresh_end) that are in one of the two, in
    // descending order, and leaves this run empty: a key in both cancels.
    void merge_into(const Key* fresh, const Key* fresh_end, PackedKeyRun& to) {
        to.clear();
        // Both places are kept in locals, the words written could otherwise
        // be the block sizes for all the compiler knows.
        std::size_t left = size_;
        Key a = front_;
        std::uint32_t at = read_at_;
        std::uint32_t in_end = left > 0 ? used_[head_] : 0;
        Writer out(to);
        while (left > 0 && fresh != fresh_end) {
            const Key b = *fresh;
            if (!(b > a)) {
                if (b == a) {
                    ++fresh;
                } else {
                    out.put(a);
                }
                if (--left == 0) break;
                if (at == in_end) {
                    next_block();
                    at = 0;
                    in_end = used_[head_];
                }
                a -= read_delta(blocks_[head_], at);
            } else {
                out.put(b);
                ++fresh;
            }
        }
        while (left > 0) {
            out.put(a);
            if (--left == 0) break;
            if (at == in_end) {
                next_block();
                at = 0;
                in_end = used_[head_];
            }
            a -= read_delta(blocks_[head_], at);
        }
        for (; fresh != fresh_end; ++fresh) out.put(*fresh);
        out.finish();
        clear();
    }

    void clear() {
        for (std::size_t i = head_; i < blocks_.size(); ++i) {
            if (blocks_[i] != nullptr) pool_->give(blocks_[i]);
        }
        blocks_.clear();
        used_.clear();
        head_ = 0;
        read_at_ = 0;
        size_ = 0;
        last_ = ~Key{0};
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
        void put(Key k) {
            if (at_ > room_ || at_ == nullptr) open_block();
            Key delta = last_ - k;
            while (delta >= kMore) {
                *at_++ = static_cast<std::uint32_t>(delta & (kMore - 1)) | kMore;
                delta >>= 31;
            }
            *at_++ = static_cast<std::uint32_t>(delta);
            last_ = k;
            if (size_++ == 0) {
                // The first key left is read at once.
                run_.head_ = run_.blocks_.size() - 1;
                run_.read_at_ = static_cast<std::uint32_t>(at_ - run_.blocks_.back());
                run_.front_ = k;
            }
        }
        void finish() {
            if (at_ != nullptr) run_.used_.back() = static_cast<std::uint32_t>(at_ - run_.blocks_.back());
            run_.last_ = last_;
            run_.size_ = size_;
        }

    private:
        void open_block() {
            finish();
            run_.blocks_.push_back(run_.pool_->take());
            run_.used_.push_back(0);
            at_ = run_.blocks_.back();
            room_ = at_ + kBlockWords - kMaxWords;
        }

        PackedKeyRun& run_;
        std::uint32_t* at_ = nullptr;
        std::uint32_t* room_ = nullptr;  // a difference fits in the block from here down
        Key last_;
        std::size_t size_;
    };

    // The difference coded at in[at], which moves past it.
    static Key read_delta(const std::uint32_t* in, std::uint32_t& at) {
        std::uint32_t w = in[at++];
        Key delta = w & (kMore - 1);
        for (unsigned shift = 31; (w & kMore) != 0; shift += 31) {
            w = in[at++];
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

    PackedBlockPool* pool_;
    std::vector<std::uint32_t*> blocks_;  // those before head_ are given back
    std::vector<std::uint32_t> used_;    // words written in each block
    std::size_t head_ = 0;               // the block of the next key to read
    std::uint32_t read_at_ = 0;          // its word there
    std::size_t size_ = 0;
    Key front_{};
    Key last_ = ~Key{0};  // the last key pushed: the next is coded as its distance below
};

}  // namespace vorta::persistence::detail
