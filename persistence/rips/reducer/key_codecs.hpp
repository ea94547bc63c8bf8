#pragma once

// The key codecs of the cohomology reducer: a column entry, a filtration value
// and a simplex index, packed into one unsigned number that orders the entries.

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// A key codec, a template parameter of the reducer's types beside the simplex
// numbering (Numbering, combinatorial_numbering.hpp), packs a column entry
// and takes it apart. A larger key is a smaller value, or the same one and a
// larger index.
template <typename C>
concept KeyCodec = std::copy_constructible<C> &&
                   requires(const C codec, typename C::Key a, typename C::Key b, double f, SimplexIndex i) {
                       // The entry, compared as an unsigned number.
                       { a < b } -> std::same_as<bool>;
                       // What FiltrationRule holds of f, and i.
                       { codec.encode(f, i) } -> std::same_as<typename C::Key>;
                       // The value held.
                       { codec.decode(a) } -> std::same_as<double>;
                       // The value held of f: decode(encode(f, i)) for every i.
                       { codec.round(f) } -> std::same_as<double>;
                       { codec.index(a) } -> std::same_as<SimplexIndex>;
                       // Whether both hold the same value.
                       { codec.same_filtration(a, b) } -> std::same_as<bool>;
                       // Above every g >= f that holds the value held of f.
                       { codec.bound_above(f) } -> std::same_as<double>;
                   };

// NarrowKeyCodec and WideKeyCodec round as FiltrationRule says, and
// ExactKeyCodec keeps every value unrounded; the reducer chooses one per call.
// RefinedKeyCodec orders by the unrounded values but reports them rounded: for
// dimension 1 where rounding ties the rows (see cohomology_reducer.cpp).

// The 64-bit codec: the low `index_bits` hold the index, the bits above them
// (the top bit left clear) the complement of the value in steps; the reducer
// splits the word so that its indices and values fit (fits_narrow_keys).
// With 32 index bits the high word is 0x7fffffff minus the steps.
struct NarrowKeyCodec {
    using Key = std::uint64_t;
    std::uint32_t index_bits = 32;
    Key value_mask = ~Key{0} >> 33;  // the largest value in steps

    NarrowKeyCodec() = default;
    explicit NarrowKeyCodec(std::uint32_t bits) : index_bits(bits), value_mask(~Key{0} >> (bits + 1)) {}

    Key encode(double f, SimplexIndex index) const {
        const auto q = static_cast<std::uint64_t>(FiltrationRule::whole_steps(f));
        return ((value_mask - q) << index_bits) | index;
    }
    double decode(Key k) const {
        return FiltrationRule::of_steps(static_cast<std::int64_t>(value_mask - (k >> index_bits)));
    }
    double round(double f) const { return FiltrationRule::of_steps(FiltrationRule::whole_steps(f)); }
    SimplexIndex index(Key k) const { return k & ((Key{1} << index_bits) - 1); }
    bool same_filtration(Key a, Key b) const { return (a >> index_bits) == (b >> index_bits); }
    double bound_above(double f) const { return FiltrationRule::step_above(f); }
};

// The narrowest split of a 64-bit key for indices below `indices` (at least
// 1), or none when values up to `longest` then do not fit its value bits or
// are not held in steps.
std::optional<NarrowKeyCodec> fits_narrow_keys(std::uint64_t indices, double longest);

// The 128-bit codec, for every value and index: the high half holds the
// complemented bits of FiltrationRule::held (a non-negative double, whose bit
// pattern orders like its value), the low half the full index.
struct WideKeyCodec {
    using Key = unsigned __int128;
    static Key encode(double f, SimplexIndex index) {
        return (static_cast<Key>(~std::bit_cast<std::uint64_t>(FiltrationRule::held(f))) << 64) | index;
    }
    static double decode(Key k) {
        return FiltrationRule::value_of_held(std::bit_cast<double>(~static_cast<std::uint64_t>(k >> 64)));
    }
    static double round(double f) { return FiltrationRule::rounded(f); }
    static SimplexIndex index(Key k) { return static_cast<SimplexIndex>(k); }
    static bool same_filtration(Key a, Key b) { return (a >> 64) == (b >> 64); }
    static double bound_above(double f) {
        return FiltrationRule::in_steps(f) ? FiltrationRule::step_above(f)
                                           : std::nextafter(f, std::numeric_limits<double>::infinity());
    }
};

// Keys of the values themselves, unrounded: for a filtration whose every
// value rounds below the noise floor.
struct ExactKeyCodec {
    using Key = unsigned __int128;
    static Key encode(double f, SimplexIndex index) {
        return (static_cast<Key>(~std::bit_cast<std::uint64_t>(f)) << 64) | index;
    }
    static double decode(Key k) { return std::bit_cast<double>(~static_cast<std::uint64_t>(k >> 64)); }
    static double round(double f) { return f; }
    static SimplexIndex index(Key k) { return static_cast<SimplexIndex>(k); }
    static bool same_filtration(Key a, Key b) { return (a >> 64) == (b >> 64); }
    static double bound_above(double f) { return std::nextafter(f, std::numeric_limits<double>::infinity()); }
};

// Keys of the values themselves, as ExactKeyCodec's, that hold and report
// them rounded as FiltrationRule rounds: their order refines the rounded
// keys' order (rounding never reverses two values), and round and decode give
// what NarrowKeyCodec and WideKeyCodec give; same_filtration compares the
// unrounded values.
struct RefinedKeyCodec {
    using Key = ExactKeyCodec::Key;
    static Key encode(double f, SimplexIndex index) { return ExactKeyCodec::encode(f, index); }
    static double decode(Key k) { return FiltrationRule::rounded(ExactKeyCodec::decode(k)); }
    static double round(double f) { return FiltrationRule::rounded(f); }
    static SimplexIndex index(Key k) { return ExactKeyCodec::index(k); }
    static bool same_filtration(Key a, Key b) { return ExactKeyCodec::same_filtration(a, b); }
    static double bound_above(double f) { return ExactKeyCodec::bound_above(f); }
};

static_assert(KeyCodec<NarrowKeyCodec> && KeyCodec<WideKeyCodec> && KeyCodec<ExactKeyCodec> &&
              KeyCodec<RefinedKeyCodec>);

}  // namespace vorta::persistence
