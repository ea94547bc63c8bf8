#include "persistence/complex/simplex_table.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>

namespace vorta::persistence {

namespace {

// Least significant digit first, 11 bits at a time, over the low `bits` bits
// (the rest are zero); digits that are the same in every key are skipped.
void radix_sort(std::vector<std::uint64_t>& keys, std::size_t bits) {
    constexpr unsigned kDigit = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigit;
    const std::size_t n = keys.size();
    if (n < 2) return;
    const std::size_t digits = (bits + kDigit - 1) / kDigit;
    std::vector<std::uint32_t> histogram(digits * kBuckets, 0);
    for (std::uint64_t key : keys)
        for (std::size_t d = 0; d < digits; ++d) ++histogram[d * kBuckets + ((key >> (kDigit * d)) & (kBuckets - 1))];
    std::vector<std::uint64_t> buffer(n);
    for (std::size_t d = 0; d < digits; ++d) {
        std::uint32_t* h = histogram.data() + d * kBuckets;
        if (*std::max_element(h, h + kBuckets) == n) continue;
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t c = h[b];
            h[b] = sum;
            sum += c;
        }
        const unsigned shift = kDigit * static_cast<unsigned>(d);
        for (std::uint64_t key : keys) buffer[h[(key >> shift) & (kBuckets - 1)]++] = key;
        keys.swap(buffer);
    }
}

}  // namespace

SimplexTable::SimplexTable(std::size_t vertex_count) : k_(vertex_count), width_(vertex_count + 1) {}

void SimplexTable::rehash(std::size_t count) {
    std::vector<std::int32_t, HugePageAllocator<std::int32_t>> fresh(count * width_,
                                                                     -1);  // allocated before anything changes
    fresh.swap(slots_);
    const std::size_t old_count = fresh.size() / width_;
    mask_ = count - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(count));
    // A growing table is mostly full: every old slot is moved the same way,
    // a free one into a free slot, where it stays free, rather than branch
    // on the pattern of free slots.
    const bool dense = 2 * size_ >= old_count;
    with_vertex_count(k_, [&](auto K) {
        const std::size_t width = K != 0 ? K + 1 : width_;
        for (std::size_t o = 0; o < old_count; ++o) {
            const std::int32_t* r = fresh.data() + o * width;
            if (!dense && r[0] < 0) continue;
            std::size_t s = home(hash(r, width - 1));
            while (slots_[s * width] >= 0) s = (s + 1) & mask_;
            for (std::size_t i = 0; i < width; ++i) slots_[s * width + i] = r[i];
        }
    });
}

void SimplexTable::erase(std::size_t slot) {
    // Backward-shift deletion: pull later entries of the probe run into the
    // hole whenever their home slot does not lie between the hole and them.
    std::size_t hole = slot;
    with_vertex_count(k_, [&](auto K) {
        const std::size_t width = K != 0 ? K + 1 : width_;
        for (std::size_t s = (hole + 1) & mask_;; s = (s + 1) & mask_) {
            const std::int32_t* r = slots_.data() + s * width;
            if (r[0] < 0) break;
            const std::size_t h = home(hash(r, width - 1));
            if (((s - h) & mask_) >= ((s - hole) & mask_)) {
                for (std::size_t i = 0; i < width; ++i) slots_[hole * width + i] = r[i];
                hole = s;
            }
        }
    });
    slots_[hole * width_] = -1;
    --size_;
    // What removals emptied is given back. Below an eighth full the table
    // halves, to a quarter full, so a rehash either way is paid for by at
    // least as many inserts or removals as it moves.
    if (size_ == 0) {
        clear();
    } else if (8 * size_ < mask_ + 1 && mask_ + 1 > kMinSlots) {
        try {
            rehash((mask_ + 1) / 2);
        } catch (const std::bad_alloc&) {
            // The larger table stays; nothing was changed.
        }
    }
}

std::vector<std::int32_t> SimplexTable::take_sorted() {
    const std::size_t count = size_ == 0 ? 0 : mask_ + 1;
    const std::size_t n = size_;
    // Every id is at most largest_, the last vertex of a simplex once stored.
    const auto bits = static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(largest_)));
    std::vector<std::int32_t> out;
    if (k_ == 1 && static_cast<std::size_t>(largest_) < 8 * n + 1024) {
        // Dense vertex ids: a bitmap of those present, read in order.
        std::vector<std::uint64_t> present(static_cast<std::size_t>(largest_) / 64 + 1, 0);
        for (std::size_t s = 0; s < count; ++s) {
            const std::int32_t v = slots_[2 * s];
            const auto id = static_cast<std::size_t>(std::max(v, 0));
            present[id / 64] |= static_cast<std::uint64_t>(v >= 0) << (id % 64);
        }
        clear();
        out.reserve(n);
        for (std::size_t w = 0; w < present.size(); ++w)
            for (std::uint64_t word = present[w]; word != 0; word &= word - 1)
                out.push_back(static_cast<std::int32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(word))));
        return out;
    }
    if (k_ * bits <= 64) {
        // Sorted lists of ids below 2^bits order like their ids packed into
        // one integer, first id highest.
        std::vector<std::uint64_t> keys(n + 1);
        with_vertex_count(k_, [&](auto K) {
            const std::size_t width = K != 0 ? K + 1 : width_;
            std::size_t j = 0;
            for (std::size_t s = 0; s < count; ++s) {
                const std::int32_t* r = slots_.data() + s * width;
                std::uint64_t packed = 0;
                for (std::size_t i = 0; i + 1 < width; ++i)
                    packed = (packed << bits) | static_cast<std::uint32_t>(r[i]);
                // Written always and kept when the slot is full: no branch
                // to mispredict on the table's pattern of free slots.
                keys[j] = packed;
                j += static_cast<std::size_t>(r[0] >= 0);
            }
        });
        keys.pop_back();
        clear();
        radix_sort(keys, k_ * bits);
        out.resize(n * k_);
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        for (std::size_t j = 0; j < n; ++j) {
            std::uint64_t key = keys[j];
            for (std::size_t i = k_; i-- > 0;) {
                out[j * k_ + i] = static_cast<std::int32_t>(key & mask);
                key = bits == 64 ? 0 : key >> bits;
            }
        }
        return out;
    }
    std::vector<std::int32_t> records;
    records.reserve(n * k_);
    for (std::size_t s = 0; s < count; ++s)
        if (slots_[s * width_] >= 0)
            records.insert(records.end(), slots_.begin() + static_cast<std::ptrdiff_t>(s * width_),
                           slots_.begin() + static_cast<std::ptrdiff_t>(s * width_ + k_));
    clear();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0U);
    const std::int32_t* base = records.data();
    const std::size_t k = k_;
    std::sort(order.begin(), order.end(), [base, k](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(base + a * k, base + a * k + k, base + b * k, base + b * k + k);
    });
    out.resize(n * k_);
    for (std::size_t j = 0; j < n; ++j)
        std::copy_n(base + static_cast<std::size_t>(order[j]) * k, k, out.begin() + static_cast<std::ptrdiff_t>(j * k));
    return out;
}

void SimplexTable::clear() {
    size_ = 0;
    largest_ = 0;
    mask_ = 0;
    shift_ = 63;
    decltype(slots_)().swap(slots_);
}

}  // namespace vorta::persistence
