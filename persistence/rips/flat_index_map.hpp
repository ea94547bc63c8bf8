#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorta::persistence {

// Open-addressing hash map from a simplex index to a small value, for the
// reducer's hot lookups. Linear probing over a power-of-two table with a
// Fibonacci hash; 2^64 - 1 marks an empty slot (no simplex index reaches it).
template <typename Value>
class FlatIndexMap {
public:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    FlatIndexMap() { rehash(16); }

    void reserve(std::size_t count) {
        const std::size_t wanted = std::bit_ceil(count * 2 + 16);
        if (wanted > keys_.size()) rehash(wanted);
    }

    std::size_t size() const { return size_; }

    const Value* find(std::uint64_t key) const {
        for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
            if (keys_[i] == key) return &values_[i];
            if (keys_[i] == kEmpty) return nullptr;
        }
    }
    Value* find(std::uint64_t key) { return const_cast<Value*>(static_cast<const FlatIndexMap*>(this)->find(key)); }
    bool contains(std::uint64_t key) const { return find(key) != nullptr; }

    // Inserts key -> value unless the key is present; returns the stored value
    // and whether it was inserted.
    std::pair<Value*, bool> insert(std::uint64_t key, Value value) {
        if ((size_ + 1) * 2 > keys_.size()) rehash(keys_.size() * 2);
        for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
            if (keys_[i] == key) return {&values_[i], false};
            if (keys_[i] == kEmpty) {
                keys_[i] = key;
                values_[i] = value;
                ++size_;
                return {&values_[i], true};
            }
        }
    }

private:
    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void rehash(std::size_t capacity) {
        std::vector<std::uint64_t> old_keys(capacity, kEmpty);
        std::vector<Value> old_values(capacity);
        old_keys.swap(keys_);
        old_values.swap(values_);
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        size_ = 0;
        for (std::size_t i = 0; i < old_keys.size(); ++i) {
            if (old_keys[i] == kEmpty) continue;
            for (std::size_t j = slot(old_keys[i]);; j = (j + 1) & mask_) {
                if (keys_[j] == kEmpty) {
                    keys_[j] = old_keys[i];
                    values_[j] = old_values[i];
                    ++size_;
                    break;
                }
            }
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<Value> values_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

}  // namespace vorta::persistence
