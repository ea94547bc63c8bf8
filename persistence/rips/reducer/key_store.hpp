#pragma once

// The growable key array of a coboundary sum's buckets.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace vorta::persistence::detail {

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
        if (size_ == capacity_) reserve(std::max<std::size_t>(16, 2 * capacity_));
        data_[size_++] = k;
    }
    // Gives the room back.
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    // Keeps the first n keys, n at most the size.
    void truncate(std::size_t n) { size_ = n; }
    // Room for n keys in all.
    void reserve_for(std::size_t n) {
        if (n > capacity_) reserve(n);
    }
    void swap(KeyStore& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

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

}  // namespace vorta::persistence::detail
