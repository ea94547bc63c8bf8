#pragma once

// Simplex indices and keys of the Vietoris–Rips reducer written out from their
// definitions, for the tests of the pieces that compute them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/binomial_table.hpp"

namespace vorta::testing {

using persistence::BinomialTable;
using persistence::RadiusGraph;
using persistence::SimplexIndex;

// The 64-bit key with 32 index bits, written out: the high word is 0x7fffffff
// minus the filtration rounded to steps of 1e-6 (modulo 2^32), the low word
// the index; the value is read back from the high word.
inline std::uint64_t packed_key(double filtration, std::uint64_t index) {
    const auto q = static_cast<std::int64_t>(filtration * 1e6 + 0.5);
    const auto h = static_cast<std::uint32_t>(0x7fffffffu - static_cast<std::uint32_t>(q));
    return (static_cast<std::uint64_t>(h) << 32) | static_cast<std::uint32_t>(index);
}
inline double packed_key_value(std::uint64_t key) {
    return static_cast<double>(static_cast<std::int32_t>(0x7fffffffu - static_cast<std::uint32_t>(key >> 32))) * 1e-6;
}

inline SimplexIndex index_of(const BinomialTable& c, std::vector<std::int32_t> vertices) {
    std::sort(vertices.begin(), vertices.end());
    return simplex_index(c, vertices.data(), static_cast<std::int32_t>(vertices.size()));
}

// The row index of the ascending vertices c, from its definition: the
// smallest vertex times C(D, |c| - 1), D the longest row, plus C(p_i, i) for
// the i-th other vertex at position p_i of the smallest one's row. An edge's is
// its combinatorial index.
inline std::uint64_t row_index_by_hand(const RadiusGraph& g, const std::vector<std::int32_t>& c) {
    if (c.size() == 2) return static_cast<std::uint64_t>(c[1]) * (c[1] - 1) / 2 + c[0];  // edges keep theirs
    std::size_t longest = 0;
    for (std::int32_t v = 0; v < g.n; ++v) longest = std::max(longest, g.degree(v));
    const BinomialTable binomial(static_cast<std::int32_t>(longest), static_cast<std::int32_t>(c.size()));
    const auto m = static_cast<std::size_t>(c[0]);
    std::uint64_t index = c[0] * binomial(static_cast<std::int32_t>(longest), static_cast<std::int32_t>(c.size()) - 1);
    for (std::size_t i = 1; i < c.size(); ++i) {
        const auto* row = g.neighbours.data() + g.offsets[m];
        const auto p = std::find(row, g.neighbours.data() + g.offsets[m + 1], c[i]) - row;
        index += binomial(static_cast<std::int32_t>(p), static_cast<std::int32_t>(i));
    }
    return index;
}

}  // namespace vorta::testing
