#pragma once

// Binomial coefficients and the combinatorial number system: the index of a
// simplex among all subsets of the points of its size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// C(v, k) for v = 0 .. n and k = 1 .. max_k ((n + 1) x max_k entries), stored
// by k so that the inner loops of an index computation read one row. Entries
// whose true value exceeds 64 bits wrap; the reducer never reads them
// (exact_binomial_limit guards that).
class BinomialTable {
public:
    BinomialTable() = default;
    BinomialTable(std::int32_t n, std::int32_t max_k);

    // C(v, k); 0 when k < 0, k > v or k beyond the table.
    std::uint64_t operator()(std::int32_t v, std::int32_t k) const {
        if (k < 0 || k > max_k_ || k > v) return 0;
        if (k == 0) return 1;
        return values_[static_cast<std::size_t>(k - 1) * row_ + static_cast<std::size_t>(v)];
    }
    // C(v, k) for 1 <= k <= max_k() and 0 <= v <= n, unchecked.
    std::uint64_t at(std::int32_t v, std::int32_t k) const {
        return values_[static_cast<std::size_t>(k - 1) * row_ + static_cast<std::size_t>(v)];
    }
    std::int32_t max_k() const { return max_k_; }

private:
    std::vector<std::uint64_t> values_;
    std::size_t row_ = 0;
    std::int32_t n_ = 0;
    std::int32_t max_k_ = -1;
};

// The largest k such that C(n, j) is below 2^64 for every j <= k.
std::int32_t exact_binomial_limit(std::int32_t n);
// max over j <= k of C(n, j), saturated at 2^64 - 1.
std::uint64_t largest_binomial_up_to(std::int32_t n, std::int32_t k);

// The combinatorial index of edge {x, y}: C(max, 2) + min.
SimplexIndex edge_index(const BinomialTable& c, std::int32_t x, std::int32_t y);

// The combinatorial index of the simplex with the `count` ascending vertices
// v: the sum of C(v_i, i + 1).
inline SimplexIndex simplex_index(const BinomialTable& c, const std::int32_t* v, std::int32_t count) {
    SimplexIndex index = 0;
    for (std::int32_t i = 0; i < count; ++i) index += c.at(v[i], i + 1);
    return index;
}

// The k vertices, ascending, of the simplex with combinatorial index `index`
// among vertices 0 .. n-1 (n at most the table's point count).
void decode_simplex_vertices(const BinomialTable& c, SimplexIndex index, std::int32_t k, std::int32_t n,
                             std::int32_t* out);

}  // namespace vorta::persistence
