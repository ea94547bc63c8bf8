#include "persistence/rips/reducer/binomial_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorta::persistence {

BinomialTable::BinomialTable(std::int32_t n, std::int32_t max_k)
    : row_(static_cast<std::size_t>(std::max(n, 0)) + 1), n_(std::max(n, 0)), max_k_(std::max(max_k, 0)) {
    values_.assign(row_ * static_cast<std::size_t>(max_k_), 0);
    // Row k from row k - 1: C(v, k) = C(v - 1, k - 1) + C(v - 1, k), wrapping.
    for (std::size_t k = 1; k <= static_cast<std::size_t>(max_k_); ++k) {
        const std::uint64_t* prev = k == 1 ? nullptr : values_.data() + (k - 2) * row_;
        std::uint64_t* row = values_.data() + (k - 1) * row_;
        for (std::size_t v = k; v < row_; ++v) row[v] = (prev == nullptr ? 1 : prev[v - 1]) + row[v - 1];
    }
}

std::int32_t exact_binomial_limit(std::int32_t n) {
    unsigned __int128 value = 1;  // C(n, 0)
    for (std::int32_t j = 1; j <= n; ++j) {
        value = value * static_cast<unsigned>(n - j + 1) / static_cast<unsigned>(j);
        if (value > std::numeric_limits<std::uint64_t>::max()) return j - 1;
    }
    return n < 0 ? 0 : n;
}

std::uint64_t largest_binomial_up_to(std::int32_t n, std::int32_t k) {
    unsigned __int128 value = 1;
    unsigned __int128 best = 1;
    const std::int32_t top = std::min(k, n);
    for (std::int32_t j = 1; j <= top; ++j) {
        value = value * static_cast<unsigned>(n - j + 1) / static_cast<unsigned>(j);
        best = std::max(best, value);
        if (best > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(best);
}

SimplexIndex edge_index(const BinomialTable& c, std::int32_t x, std::int32_t y) {
    const std::int32_t lo = std::min(x, y);
    const std::int32_t hi = std::max(x, y);
    return c(hi, 2) + static_cast<SimplexIndex>(std::max(lo, 0));
}

void decode_simplex_vertices(const BinomialTable& c, SimplexIndex index, std::int32_t k, std::int32_t n,
                             std::int32_t* out) {
    // Below this many candidates a search beats the guess, a power.
    constexpr std::int32_t kSearchedSpan = 1 << 12;
    // Each vertex is the largest v with C(v, i) <= what is left of the index;
    // it lies below the vertex found before it and at or above i - 1.
    std::int32_t hi = n - 1;
    for (std::int32_t i = k; i >= 1; --i) {
        std::int32_t lo = i - 1;
        if (hi - lo <= kSearchedSpan && i <= c.max_k()) {
            // A short span is searched without a guess: halved, branch-free.
            std::int32_t span = hi - lo + 1;
            while (span > 1) {
                const std::int32_t half = span / 2;
                lo = c.at(lo + half, i) <= index ? lo + half : lo;
                span -= half;
            }
            hi = lo;
        } else if (lo < hi) {
            // A closed form, or C(v, i) ~ (v - (i - 1) / 2)^i / i!, corrected by table reads.
            double root = 0.0;
            if (i == 1) {
                root = static_cast<double>(index);
            } else if (i == 2) {
                root = std::floor((1.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(index))) / 2.0);
            } else {
                double factorial = 1.0;
                for (std::int32_t f = 2; f <= i; ++f) factorial *= f;
                root = std::floor(std::pow(static_cast<double>(index) * factorial, 1.0 / i) + 0.5 * (i - 1));
            }
            std::int32_t v = root >= static_cast<double>(hi) ? hi : std::max(lo, static_cast<std::int32_t>(root));
            while (v > lo && c(v, i) > index) --v;
            while (v < hi && c(v + 1, i) <= index) ++v;
            lo = v;
            hi = v;
        }
        while (lo < hi) {
            const std::int32_t mid = lo + (hi - lo + 1) / 2;
            if (c(mid, i) > index) {
                hi = mid - 1;
            } else {
                lo = mid;
            }
        }
        out[i - 1] = lo;
        index -= c(lo, i);
        hi = lo - 1;
    }
}

}  // namespace vorta::persistence
