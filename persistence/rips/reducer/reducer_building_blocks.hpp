#pragma once

// Pieces of the Vietoris–Rips cohomology reducer: binomial coefficients and
// combinatorial simplex indices, and the packed filtration keys of its columns.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Combinatorial index of a simplex: sum of C(v_i, i + 1) over its vertices
// v_0 < v_1 < ... (the combinatorial number system).
using SimplexIndex = std::uint64_t;
// Filtration value of a simplex: the length of its longest edge, exact or
// rounded to death_resolution depending on where it is read.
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

SimplexIndex edge_index(const BinomialTable& c, std::int32_t x, std::int32_t y);

// The index of the simplex with the `count` ascending vertices v.
inline SimplexIndex simplex_index(const BinomialTable& c, const std::int32_t* v, std::int32_t count) {
    SimplexIndex index = 0;
    for (std::int32_t i = 0; i < count; ++i) index += c.at(v[i], i + 1);
    return index;
}

// The k vertices, ascending, of the simplex with combinatorial index `index`
// among vertices 0 .. n-1 (n at most the table's point count).
void decode_simplex_vertices(const BinomialTable& c, SimplexIndex index, std::int32_t k, std::int32_t n,
                             std::int32_t* out);

// ---- sums over Z/2 ------------------------------------------------------------

// Over Z/2 an element added an even number of times cancels: of each run of
// elements that `same` calls equal in the sorted range [first, last), keeps
// the first when the run is odd, and drops the run when it is even. Returns
// the end of what is kept, at the front of the range and in order.
template <typename It, typename Same>
It keep_odd_runs(It first, It last, Same same) {
    It out = first;
    for (It i = first; i != last;) {
        It j = i;
        while (j != last && same(*j, *i)) ++j;
        if ((j - i) % 2 == 1) *out++ = *i;
        i = j;
    }
    return out;
}

// ---- filtration keys -------------------------------------------------------

// A filtration in steps of death_resolution, plus one half: truncating it
// rounds the filtration to the nearest step.
inline double resolution_steps(double filtration) { return filtration * death_steps_per_unit + 0.5; }

// 128-bit key for every filtration and index: the high half holds the
// complemented bits of the rounded (non-negative) filtration in steps, the
// low half the full index. Decodes to the same multiples of death_resolution
// below kExactFiltrations. From about 2^51 steps on, the rounding of the steps
// keeps a decoded value from encoding to its own key again, so from
// kExactFiltrations on the key holds f * 2^20 instead: exact, above every
// rounded value, and decoding to f itself.
using WideFiltrationKey = unsigned __int128;
inline constexpr double kExactFiltrations = 0x1p30;
WideFiltrationKey encode_wide_filtration_key(double filtration, std::uint64_t index);
double decode_wide_filtration_key(WideFiltrationKey key);

// A key codec, the template parameter of the reducer's types, packs a column
// entry and takes it apart:
//   Key                                     the entry, compared as an unsigned number
//   Key encode(double f, SimplexIndex i)    f rounded to death_resolution, and i
//   double decode(Key)                      the rounded filtration
//   SimplexIndex index(Key)
//   bool same_filtration(Key, Key)          the same rounded filtration
// A larger key is a smaller rounded filtration, or the same one and a larger
// index. NarrowKeyCodec and WideKeyCodec are the two rounding codecs, and
// ExactKeyCodec keeps the filtration unrounded; the reducer chooses one per
// call (with_key_codec).
//
// The 64-bit codec: the low `index_bits` hold the index, the bits above them (the top bit left
// clear) the complement of the rounded filtration in steps; the reducer
// splits the word so that its indices and filtrations fit (fits_narrow_keys).
// With 32 index bits the high word is 0x7fffffff minus the steps.
struct NarrowKeyCodec {
    using Key = std::uint64_t;
    std::uint32_t index_bits = 32;
    Key value_mask = ~Key{0} >> 33;  // the largest rounded filtration in steps

    NarrowKeyCodec() = default;
    explicit NarrowKeyCodec(std::uint32_t bits) : index_bits(bits), value_mask(~Key{0} >> (bits + 1)) {}

    Key encode(double f, SimplexIndex index) const {
        const auto q = static_cast<std::uint64_t>(static_cast<std::int64_t>(resolution_steps(f)));
        return ((value_mask - q) << index_bits) | index;
    }
    double decode(Key k) const {
        return static_cast<double>(static_cast<std::int64_t>(value_mask - (k >> index_bits))) * death_resolution;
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

// ---- columns and pairs ---------------------------------------------------------

// The value by which a simplex of dimension d is ordered as a column, and
// reported as a birth, from its longest edge: exact in dimension 1; in
// dimension 2 exact for a triangle on a spanning edge and rounded as a key
// rounds otherwise; rounded above.
template <typename Codec>
FiltrationValue column_value(const Codec& codec, std::int32_t d, FiltrationValue diameter, bool on_spanning_edge) {
    if (d == 1 || (d == 2 && on_spanning_edge)) return diameter;
    return codec.decode(codec.encode(diameter, 0));
}

// Appends a pair unless it is shorter than the noise floor: most columns of
// a dimension pair a simplex with a coface of the same value.
inline void append_pair(std::vector<PersistencePair>& pairs, double birth, double death, std::int32_t dimension) {
    const PersistencePair p(birth, death, dimension);
    if (!is_short_pair(p)) pairs.push_back(p);
}

}  // namespace vorta::persistence
