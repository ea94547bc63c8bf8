#pragma once

// Pieces of the Vietoris–Rips cohomology reducer: binomial coefficients and
// combinatorial simplex indices, packed filtration keys and their sorted
// columns, and the dimension-0 union-find.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vorta::persistence {

// Combinatorial index of a simplex: sum of C(v_i, i + 1) over its vertices
// v_0 < v_1 < ... (the combinatorial number system).
using SimplexIndex = std::uint64_t;
// Filtration value of a simplex: the length of its longest edge, exact or
// rounded to 1e-6 depending on where it is read.
using FiltrationValue = double;

// A simplex as the reduction handles it: its index and the value by which its
// column is ordered.
struct SimplexEntry {
    SimplexIndex index = 0;
    FiltrationValue value = 0.0;
};

// ---- binomial coefficients and simplex indices ---------------------------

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
    // C(v, k) for 1 <= k <= max_k() and 0 <= v <= points(), unchecked.
    std::uint64_t at(std::int32_t v, std::int32_t k) const {
        return values_[static_cast<std::size_t>(k - 1) * row_ + static_cast<std::size_t>(v)];
    }
    std::int32_t points() const { return n_; }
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

SimplexIndex edge_index(const BinomialTable& c, std::int32_t x, std::int32_t y);
SimplexIndex triangle_index(const BinomialTable& c, std::int32_t x, std::int32_t y, std::int32_t z);

// The k vertices, ascending, of the simplex with combinatorial index `index`
// among vertices 0 .. n-1 (n at most the table's point count).
void decode_simplex_vertices(const BinomialTable& c, SimplexIndex index, std::int32_t k, std::int32_t n,
                             std::int32_t* out);

// ---- filtration keys -------------------------------------------------------

// 64-bit key: high word 0x7fffffff - round(f * 1e6), low word the index.
// Order and identity hold for filtrations up to 2147.483647 and indices below 2^32.
std::uint64_t encode_filtration_key(double filtration, std::uint32_t index);
double decode_filtration_key(std::uint64_t key);

// 128-bit key for every filtration and index: the high half holds the
// complemented bits of the rounded (non-negative) filtration times 1e6, the
// low half the full index. Decodes to the same multiples of 1e-6 below
// kExactFiltrations. From about 2^51 * 1e-6 on, the rounding of f * 1e6 keeps
// a decoded value from encoding to its own key again, so from
// kExactFiltrations on the key holds f * 2^20 instead: exact, above every
// rounded value, and decoding to f itself.
using WideFiltrationKey = unsigned __int128;
inline constexpr double kExactFiltrations = 0x1p30;
WideFiltrationKey encode_wide_filtration_key(double filtration, std::uint64_t index);
double decode_wide_filtration_key(WideFiltrationKey key);

// A column entry: a coface's rounded filtration and its index in one key. A
// larger key is a smaller rounded filtration, or the same one and a larger index.
// The low `index_bits` hold the index, the bits above them (the top bit left
// clear) the complement of the rounded filtration times 1e6; the reducer
// splits the word so that its indices and filtrations fit (fits_narrow_keys).
// With 32 index bits the keys are those of encode_filtration_key.
struct NarrowKeyCodec {
    using Key = std::uint64_t;
    std::uint32_t index_bits = 32;
    Key value_mask = ~Key{0} >> 33;  // the largest rounded filtration times 1e6

    NarrowKeyCodec() = default;
    explicit NarrowKeyCodec(std::uint32_t bits) : index_bits(bits), value_mask(~Key{0} >> (bits + 1)) {}

    Key encode(double f, SimplexIndex index) const {
        const auto q = static_cast<std::uint64_t>(static_cast<std::int64_t>(f * 1e6 + 0.5));
        return ((value_mask - q) << index_bits) | index;
    }
    double decode(Key k) const {
        return static_cast<double>(static_cast<std::int64_t>(value_mask - (k >> index_bits))) * 1e-6;
    }
    SimplexIndex index(Key k) const { return k & ((Key{1} << index_bits) - 1); }
    bool same_filtration(Key a, Key b) const { return (a >> index_bits) == (b >> index_bits); }
};

// The narrowest split of a 64-bit key for indices below `indices` (at least
// 1), or none when filtrations up to `longest` then do not fit its value bits
// or reach kExactFiltrations.
std::optional<NarrowKeyCodec> fits_narrow_keys(std::uint64_t indices, double longest);

struct WideKeyCodec {
    using Key = WideFiltrationKey;
    static Key encode(double f, SimplexIndex index) { return encode_wide_filtration_key(f, index); }
    static double decode(Key k) { return decode_wide_filtration_key(k); }
    static SimplexIndex index(Key k) { return static_cast<SimplexIndex>(k); }
    static bool same_filtration(Key a, Key b) { return (a >> 64) == (b >> 64); }
};

// Keys of the filtrations themselves, unrounded: for a filtration whose every
// value rounds below the noise floor, where rounding would tie them all.
struct ExactKeyCodec {
    using Key = WideFiltrationKey;
    static Key encode(double f, SimplexIndex index) {
        return (static_cast<Key>(~std::bit_cast<std::uint64_t>(f)) << 64) | index;
    }
    static double decode(Key k) { return std::bit_cast<double>(~static_cast<std::uint64_t>(k >> 64)); }
    static SimplexIndex index(Key k) { return static_cast<SimplexIndex>(k); }
    static bool same_filtration(Key a, Key b) { return (a >> 64) == (b >> 64); }
};

// A filtration rounded to the key's resolution, as a key decodes it.
inline double rounded_filtration(double f) { return decode_wide_filtration_key(encode_wide_filtration_key(f, 0)); }

// ---- union-find ----------------------------------------------------------

// Root of x's set, halving the path on the way.
inline std::int32_t find_root(std::vector<std::int32_t>& parents, std::int32_t x) {
    while (parents[static_cast<std::size_t>(x)] != x) {
        parents[static_cast<std::size_t>(x)] = parents[static_cast<std::size_t>(parents[static_cast<std::size_t>(x)])];
        x = parents[static_cast<std::size_t>(x)];
    }
    return x;
}

}  // namespace vorta::persistence
