// The Rips reducer as it stood before the CSR rewrite, kept only as the A/B
// reference of legacy_reducer_ab_test.cpp.
#include "tests/native/legacy_rips_reducer.hpp"
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>


namespace vorta::testing::legacy {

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
    Value* find(std::uint64_t key) {
        return const_cast<Value*>(static_cast<const FlatIndexMap*>(this)->find(key));
    }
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

}  // namespace vorta::testing::legacy

// Pieces of the Vietoris–Rips cohomology reducer: binomial coefficients and
// combinatorial simplex indices, packed filtration keys and their sorted
// columns, the edge-length cache, the dimension-0 union-find and the
// coboundary of an edge.


namespace vorta::testing::legacy {

// ---- binomial coefficients and simplex indices ---------------------------

// Makes the calling thread's Pascal triangle hold at least rows 0 .. n.
void build_binomial_table(std::int32_t n);

namespace detail {
struct BinomialTable {
    std::vector<std::uint64_t> values;  // row r starts at r(r+1)/2
    std::int64_t rows = 0;
};
BinomialTable& binomial_table();
}  // namespace detail

// C(r, c) from the calling thread's table; 0 when c < 0 or c > r.
inline std::uint64_t binomial(std::int32_t r, std::int32_t c) {
    if (c < 0 || c > r) return 0;
    const auto rr = static_cast<std::int64_t>(r);
    return detail::binomial_table().values[static_cast<std::size_t>(rr * (rr + 1) / 2 + c)];
}

// The largest k such that C(n, j) is below 2^64 for every j <= k.
std::int32_t exact_binomial_limit(std::int32_t n);
// max over j <= k of C(n, j), saturated at 2^64 - 1.
std::uint64_t largest_binomial_up_to(std::int32_t n, std::int32_t k);

std::uint64_t edge_index(std::int32_t x, std::int32_t y);
std::uint64_t triangle_index(std::int32_t x, std::int32_t y, std::int32_t z);

// The k vertices, ascending, of the simplex with combinatorial index `index`
// among vertices 0 .. n-1.
void decode_simplex_vertices(std::uint64_t index, std::int32_t k, std::int32_t n, std::int32_t* out);

// ---- filtration keys -------------------------------------------------------

// 64-bit key: high word 0x7fffffff - round(f * 1e6), low word the index.
// Order and identity hold for filtrations up to 2147.483647 and indices below 2^32.
std::uint64_t encode_filtration_key(double filtration, std::uint32_t index);
double decode_filtration_key(std::uint64_t key);

// 128-bit key for every filtration and index: the high half holds the
// complemented bits of the rounded (non-negative) filtration times 1e6, the
// low half the full index. Decodes to the same multiples of 1e-6.
using WideFiltrationKey = unsigned __int128;
WideFiltrationKey encode_wide_filtration_key(double filtration, std::uint64_t index);
double decode_wide_filtration_key(WideFiltrationKey key);

struct NarrowKeyCodec {
    using Key = std::uint64_t;
    static Key encode(double f, std::uint64_t index) {
        return encode_filtration_key(f, static_cast<std::uint32_t>(index));
    }
    static double decode(Key k) { return decode_filtration_key(k); }
    static std::uint64_t index(Key k) { return k & 0xffffffffu; }
};

struct WideKeyCodec {
    using Key = WideFiltrationKey;
    static Key encode(double f, std::uint64_t index) { return encode_wide_filtration_key(f, index); }
    static double decode(Key k) { return decode_wide_filtration_key(k); }
    static std::uint64_t index(Key k) { return static_cast<std::uint64_t>(k); }
};

// Key columns are strictly descending: ascending filtration, descending index.
template <typename Key>
void toggle_insert_key(std::vector<Key>& column, Key key) {
    auto it = std::lower_bound(column.begin(), column.end(), key, [](Key a, Key b) { return a > b; });
    if (it != column.end() && *it == key) {
        column.erase(it);
    } else {
        column.insert(it, key);
    }
}

// column := column + other over Z/2, merged through `scratch` (which keeps the
// old contents of column for reuse).
template <typename Key>
void add_key_columns_mod2(std::vector<Key>& scratch, std::vector<Key>& column, const Key* other,
                          std::size_t other_size) {
    scratch.clear();
    scratch.reserve(column.size() + other_size);
    const Key* a = column.data();
    const Key* a_end = a + column.size();
    const Key* b = other;
    const Key* b_end = other + other_size;
    while (a != a_end && b != b_end) {
        if (*a == *b) {
            ++a;
            ++b;
        } else if (*a > *b) {
            scratch.push_back(*a++);
        } else {
            scratch.push_back(*b++);
        }
    }
    scratch.insert(scratch.end(), a, a_end);
    scratch.insert(scratch.end(), b, b_end);
    column.swap(scratch);
}

template <typename Key>
void add_key_columns_mod2(std::vector<Key>& scratch, std::vector<Key>& column, const std::vector<Key>& other) {
    add_key_columns_mod2(scratch, column, other.data(), other.size());
}

// ---- edge lengths, union-find, ranks -------------------------------------

// Condensed per-call cache of vertex-pair lengths; -1 means not looked up yet.
struct EdgeLengthCache {
    EdgeLengthCache(std::int32_t n_, const std::unordered_map<std::uint64_t, double>& lengths_)
        : n(n_),
          values(static_cast<std::size_t>(static_cast<std::int64_t>(n_) * (n_ - 1) / 2 + 1), -1.0),
          lengths(lengths_) {}

    std::int32_t n;
    std::vector<double> values;
    const std::unordered_map<std::uint64_t, double>& lengths;
};

// Length of edge {x, y} (x != y), +infinity when the vertices are not adjacent.
inline double cached_edge_length(EdgeLengthCache& cache, std::int32_t x, std::int32_t y) {
    const std::int64_t lo = std::min(x, y);
    const std::int64_t hi = std::max(x, y);
    const std::int64_t n = cache.n;
    double& slot = cache.values[static_cast<std::size_t>(lo * (2 * n - lo - 1) / 2 + (hi - lo) - 1)];
    if (slot >= 0.0) return slot;
    const auto it = cache.lengths.find((static_cast<std::uint64_t>(lo) << 32) | static_cast<std::uint64_t>(hi));
    slot = it == cache.lengths.end() ? std::numeric_limits<double>::infinity() : it->second;
    return slot;
}

// Dimension-0 edge record: a is the larger endpoint, b the smaller.
struct RipsEdge {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::uint64_t index = 0;
    double length = 0.0;
};

// Root of x's set, halving the path on the way.
inline std::int32_t find_root(std::vector<std::int32_t>& parents, std::int32_t x) {
    while (parents[static_cast<std::size_t>(x)] != x) {
        parents[static_cast<std::size_t>(x)] = parents[static_cast<std::size_t>(parents[static_cast<std::size_t>(x)])];
        x = parents[static_cast<std::size_t>(x)];
    }
    return x;
}

inline std::int32_t lookup_rank(const std::vector<std::int32_t>& table, std::int64_t i) {
    return i >= 0 && static_cast<std::uint64_t>(i) < table.size() ? table[static_cast<std::size_t>(i)] : -1;
}

// Vertices of the reducer's simplex list: one for a vertex entry, smaller then
// larger for an edge entry.
struct SimplexEndpoints {
    std::vector<std::int32_t> vertices;
    std::vector<std::size_t> offsets;
};

inline const std::int32_t* edge_endpoints(const SimplexEndpoints& endpoints, std::size_t p) {
    return endpoints.vertices.data() + endpoints.offsets[p];
}

// ---- edge coboundary -------------------------------------------------------

struct CoboundaryEnumerator {
    CoboundaryEnumerator(const SimplexEndpoints& endpoints_, const std::vector<std::vector<std::int32_t>>& adjacency_,
                         const std::vector<double>& filtrations_, EdgeLengthCache& cache_, const double& max_radius_)
        : endpoints(endpoints_), adjacency(adjacency_), filtrations(filtrations_), cache(cache_),
          max_radius(max_radius_) {}

    const SimplexEndpoints& endpoints;
    const std::vector<std::vector<std::int32_t>>& adjacency;
    const std::vector<double>& filtrations;
    EdgeLengthCache& cache;
    const double& max_radius;
};

// Calls visit(w, h_uw, h_vw) for every common neighbour w of u and v (ascending)
// whose two edges to u and v are within max_radius.
template <typename Visit>
void for_each_cofacet_vertex(const std::vector<std::vector<std::int32_t>>& adjacency, EdgeLengthCache& cache,
                             double max_radius, std::int32_t u, std::int32_t v, Visit&& visit) {
    const auto& au = adjacency[static_cast<std::size_t>(u)];
    const auto& av = adjacency[static_cast<std::size_t>(v)];
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < au.size() && j < av.size()) {
        if (au[i] < av[j]) {
            ++i;
        } else if (av[j] < au[i]) {
            ++j;
        } else {
            const std::int32_t w = au[i];
            ++i;
            ++j;
            const double h = cached_edge_length(cache, u, w);
            if (!(h <= max_radius)) continue;
            const double h2 = cached_edge_length(cache, v, w);
            if (!(h2 <= max_radius)) continue;
            visit(w, h, h2);
        }
    }
}

// Fills `column` with the coboundary of the edge at list position p: the
// triangles over it whose edges are all within max_radius, as keys, descending.
template <typename Codec = NarrowKeyCodec>
void edge_coboundary(const CoboundaryEnumerator& e, std::size_t p, std::vector<typename Codec::Key>& column) {
    column.clear();
    const std::int32_t* uv = edge_endpoints(e.endpoints, p);
    const std::int32_t u = uv[0];
    const std::int32_t v = uv[1];
    const double f = e.filtrations[p];
    for_each_cofacet_vertex(e.adjacency, e.cache, e.max_radius, u, v, [&](std::int32_t w, double h, double h2) {
        column.push_back(Codec::encode(std::max(h2, std::max(h, f)), triangle_index(u, v, w)));
    });
    // Distinct neighbours give distinct triangles, so sorting equals toggling each in.
    std::sort(column.begin(), column.end(), [](auto a, auto b) { return a > b; });
}

}  // namespace vorta::testing::legacy

namespace vorta::testing::legacy {

namespace detail {
BinomialTable& binomial_table() {
    thread_local BinomialTable table;
    return table;
}
}  // namespace detail

void build_binomial_table(std::int32_t n) {
    auto& table = detail::binomial_table();
    if (n < 0) n = 0;
    if (table.rows > n) return;
    const std::int64_t rows = static_cast<std::int64_t>(n) + 1;
    table.values.assign(static_cast<std::size_t>(rows * (rows + 1) / 2), 0);
    std::uint64_t* prev = nullptr;
    for (std::int64_t r = 0; r < rows; ++r) {
        std::uint64_t* row = table.values.data() + r * (r + 1) / 2;
        row[0] = 1;
        row[r] = 1;
        // Wrapping sums: entries whose true value exceeds 64 bits are never read
        // by the reducer (exact_binomial_limit guards that).
        for (std::int64_t c = 1; c < r; ++c) row[c] = prev[c - 1] + prev[c];
        prev = row;
    }
    table.rows = rows;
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

std::uint64_t edge_index(std::int32_t x, std::int32_t y) {
    const std::int32_t lo = std::min(x, y);
    const std::int32_t hi = std::max(x, y);
    return binomial(hi, 2) + static_cast<std::uint64_t>(std::max(lo, 0));
}

std::uint64_t triangle_index(std::int32_t x, std::int32_t y, std::int32_t z) {
    if (x > y) std::swap(x, y);
    if (y > z) std::swap(y, z);
    if (x > y) std::swap(x, y);
    return binomial(x, 1) + binomial(y, 2) + binomial(z, 3);
}

void decode_simplex_vertices(std::uint64_t index, std::int32_t k, std::int32_t n, std::int32_t* out) {
    const std::uint64_t* table = detail::binomial_table().values.data();
    auto choose = [table](std::int32_t r, std::int32_t c) -> std::uint64_t {
        if (c > r) return 0;
        const auto rr = static_cast<std::size_t>(r);
        return table[rr * (rr + 1) / 2 + static_cast<std::size_t>(c)];
    };
    // Each vertex is the largest v with C(v, i) <= what is left of the index;
    // it lies below the vertex found before it and at or above i - 1.
    std::int32_t hi = n - 1;
    for (std::int32_t i = k; i >= 1; --i) {
        std::int32_t lo = i - 1;
        if (i <= 2 && lo < hi) {
            // Closed forms for the last two vertices, corrected by table reads.
            const double root = i == 1 ? static_cast<double>(index)
                                       : std::floor((1.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(index))) / 2.0);
            std::int32_t v = root >= static_cast<double>(hi) ? hi : std::max(lo, static_cast<std::int32_t>(root));
            while (v > lo && choose(v, i) > index) --v;
            while (v < hi && choose(v + 1, i) <= index) ++v;
            lo = v;
            hi = v;
        }
        while (lo < hi) {
            const std::int32_t mid = lo + (hi - lo + 1) / 2;
            if (choose(mid, i) > index) {
                hi = mid - 1;
            } else {
                lo = mid;
            }
        }
        out[i - 1] = lo;
        index -= choose(lo, i);
        hi = lo - 1;
    }
}

std::uint64_t encode_filtration_key(double filtration, std::uint32_t index) {
    const auto q = static_cast<std::int64_t>(filtration * 1e6 + 0.5);
    const auto h = static_cast<std::uint32_t>(0x7fffffffu - static_cast<std::uint32_t>(q));
    return (static_cast<std::uint64_t>(h) << 32) | index;
}

double decode_filtration_key(std::uint64_t key) {
    const auto h = static_cast<std::uint32_t>(key >> 32);
    return static_cast<double>(static_cast<std::int32_t>(0x7fffffffu - h)) * 1e-6;
}

WideFiltrationKey encode_wide_filtration_key(double filtration, std::uint64_t index) {
    // For non-negative doubles the bit pattern orders like the value; the
    // complement makes a larger filtration a smaller key.
    const double q = std::trunc(filtration * 1e6 + 0.5);
    const std::uint64_t high = ~std::bit_cast<std::uint64_t>(q);
    return (static_cast<WideFiltrationKey>(high) << 64) | index;
}

double decode_wide_filtration_key(WideFiltrationKey key) {
    const auto high = static_cast<std::uint64_t>(key >> 64);
    return std::bit_cast<double>(~high) * 1e-6;
}

}  // namespace vorta::testing::legacy



namespace vorta::testing::legacy {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTieTolerance = 1e-12;
constexpr std::int32_t kMaxPoints = 65536;

template <typename Codec>
std::vector<typename Codec::Key>& coboundary_scratch() {
    thread_local std::vector<typename Codec::Key> scratch;
    return scratch;
}

// Columns kept for later additions, packed into large chunks so that storage
// grows without reallocating (and without a doubling overhead); a column never
// spans two chunks, so its keys stay contiguous and in place.
template <typename Key>
class ColumnPool {
public:
    static constexpr std::uint32_t kNotStored = ~std::uint32_t{0};

    void resize(std::size_t columns) {
        chunk_.assign(columns, kNotStored);
        position_.assign(columns, 0);
        length_.assign(columns, 0);
    }
    bool stored(std::size_t c) const { return chunk_[c] != kNotStored; }
    std::uint32_t length(std::size_t c) const { return length_[c]; }
    std::size_t total_keys() const { return total_; }
    const Key* data(std::size_t c) const {
        return stored(c) ? chunks_[chunk_[c]].data() + position_[c] : nullptr;
    }

    void store(std::size_t c, const std::vector<Key>& column) {
        if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < column.size()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(kChunk, column.size()));
        }
        auto& chunk = chunks_.back();
        chunk_[c] = static_cast<std::uint32_t>(chunks_.size() - 1);
        position_[c] = chunk.size();
        length_[c] = static_cast<std::uint32_t>(column.size());
        total_ += column.size();
        chunk.insert(chunk.end(), column.begin(), column.end());
    }

    // Puts a new version of column c in place when it fits, else stores it anew.
    void replace(std::size_t c, const std::vector<Key>& column) {
        if (!stored(c) || column.size() > length_[c]) return store(c, column);
        std::copy(column.begin(), column.end(),
                  chunks_[chunk_[c]].begin() + static_cast<std::ptrdiff_t>(position_[c]));
        total_ -= length_[c] - column.size();
        length_[c] = static_cast<std::uint32_t>(column.size());
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 18;
    std::vector<std::vector<Key>> chunks_;
    std::vector<std::uint32_t> chunk_;
    std::vector<std::size_t> position_;
    std::vector<std::uint32_t> length_;
    std::size_t total_ = 0;
};

// One simplex record of dimension 2 or above.
struct RipsColumn {
    std::uint64_t simplex_index = 0;
    double filtration = 0.0;
    bool has_pivot = false;
    bool no_cofacets = false;
    double death = 0.0;  // decoded pivot, when has_pivot
};

struct Geometry {
    // Simplex list: vertices first, then the edges within max_radius.
    std::int32_t n = 0;
    std::size_t m = 0;
    std::vector<double> filtration;
    std::vector<std::uint64_t> index;
    SimplexEndpoints endpoints;
    std::vector<std::int32_t> rank;           // per list entry
    std::vector<std::size_t> entry_of_rank;   // inverse of rank
    std::vector<std::int32_t> edge_rank;      // by edge index
    std::size_t max_degree = 0;
    double max_edge_length = 0.0;
    // The adjacency lists flattened, with each neighbour's edge length beside it.
    std::vector<std::size_t> neighbour_start;  // n + 1 offsets
    std::vector<std::int32_t> neighbour;
    std::vector<double> neighbour_length;
};

template <typename Codec>
class RipsReducer {
public:
    using Key = typename Codec::Key;

    RipsReducer(Geometry& g, double max_radius, std::int32_t max_dim, std::vector<PersistencePair>& pairs)
        : g_(g), max_radius_(max_radius), max_dim_(max_dim), pairs_(pairs),
          binomials_(detail::binomial_table().values.data()) {}

    void run(const std::vector<char>& zero_death) {
        if (max_dim_ >= 1 && g_.n >= 3) dimension_one(zero_death);
        if (max_dim_ >= 2 && g_.n >= 4) higher_dimensions();
    }

private:
    double filtration_of_rank(std::int32_t r) const { return g_.filtration[g_.entry_of_rank[static_cast<std::size_t>(r)]]; }

    // Is the edge of rank r, whose coboundary starts with `column`, the facet
    // through which its first same-filtration cofacet appears?
    bool apparent(const std::vector<Key>& column, std::int32_t r, double f, std::uint64_t& pivot) const {
        const Key* found = nullptr;
        for (const Key& k : column) {
            const double value = Codec::decode(k);
            if (std::abs(value - f) < kTieTolerance) {
                found = &k;
                break;
            }
            if (value > f + kTieTolerance) break;  // the column ascends in filtration
        }
        if (found == nullptr) return false;
        const double death = Codec::decode(*found);
        pivot = Codec::index(*found);
        std::int32_t x[3];
        decode_simplex_vertices(pivot, 3, g_.n, x);
        const std::int32_t facets[3][2] = {{x[0], x[1]}, {x[0], x[2]}, {x[1], x[2]}};
        for (const auto& facet : facets) {
            const std::int32_t fr = lookup_rank(g_.edge_rank, static_cast<std::int64_t>(edge_index(facet[0], facet[1])));
            if (fr < 0) return false;
            if (std::abs(filtration_of_rank(fr) - death) < kTieTolerance) return fr == r;
        }
        return true;
    }

    // Calls visit(w, len(u, w), len(v, w)) for the common neighbours w of u and
    // v, ascending, whose edges to u and v are within max_radius.
    template <typename Visit>
    void for_each_common_neighbour(std::int32_t u, std::int32_t v, Visit&& visit) const {
        const std::int32_t* nb = g_.neighbour.data();
        const double* nl = g_.neighbour_length.data();
        std::size_t i = g_.neighbour_start[static_cast<std::size_t>(u)];
        const std::size_t i_end = g_.neighbour_start[static_cast<std::size_t>(u) + 1];
        std::size_t j = g_.neighbour_start[static_cast<std::size_t>(v)];
        const std::size_t j_end = g_.neighbour_start[static_cast<std::size_t>(v) + 1];
        while (i < i_end && j < j_end) {
            if (nb[i] < nb[j]) {
                ++i;
            } else if (nb[j] < nb[i]) {
                ++j;
            } else {
                const double h = nl[i];
                const double h2 = nl[j];
                if (h <= max_radius_ && h2 <= max_radius_) visit(nb[i], h, h2);
                ++i;
                ++j;
            }
        }
    }

    // The coboundary of the edge at list position p (the same column as
    // edge_coboundary, with the lengths read from the neighbour table).
    void edge_column(std::size_t p, std::vector<Key>& column) const {
        column.clear();
        const std::int32_t* uv = edge_endpoints(g_.endpoints, p);
        const std::int32_t u = uv[0];
        const std::int32_t v = uv[1];
        const double f = g_.filtration[p];
        for_each_common_neighbour(u, v, [&](std::int32_t w, double h, double h2) {
            column.push_back(Codec::encode(std::max(h2, std::max(h, f)), triangle_index(u, v, w)));
        });
        std::sort(column.begin(), column.end(), [](Key a, Key b) { return a > b; });
    }

    void dimension_one(const std::vector<char>& zero_death) {
        const std::size_t edges = g_.m - static_cast<std::size_t>(g_.n);
        columns_.resize(edges);
        pivot_.assign(edges, kNoPivot);
        std::vector<std::int32_t> to_reduce;
        std::vector<Key> column;

        for (std::size_t p = static_cast<std::size_t>(g_.n); p < g_.m; ++p) {
            const std::int32_t r = g_.rank[p];
            const std::size_t e = edge_slot(r);
            const double f = g_.filtration[p];
            const std::int32_t* uv = edge_endpoints(g_.endpoints, p);
            const std::int32_t u = uv[0];
            const std::int32_t v = uv[1];
            if (zero_death[e]) {
                for_each_common_neighbour(u, v, [&](std::int32_t w, double h, double h2) {
                    record_zero_death_cofacet(triangle_index(u, v, w), std::max(h2, std::max(h, f)));
                });
                continue;
            }
            edge_column(p, column);
            columns_.store(e, column);
            if (column.empty()) {
                pairs_.emplace_back(f, kInf, 1);
                continue;
            }
            std::uint64_t pivot = 0;
            if (apparent(column, r, f, pivot) && triangle_owner_.insert(pivot, r).second) {
                // The pair is recorded, and the column stays available to the
                // columns that reach the same pivot.
                pairs_.emplace_back(f, f, 1);
                pivot_[e] = pivot;
            } else {
                to_reduce.push_back(r);
            }
        }

        std::sort(to_reduce.begin(), to_reduce.end(), std::greater<>());
        for (const std::int32_t r : to_reduce) {
            const std::size_t e = edge_slot(r);
            column.assign(columns_.data(e), columns_.data(e) + columns_.length(e));
            bool changed = false;
            while (!column.empty()) {
                const std::uint64_t p = Codec::index(column.front());
                const std::int32_t* owner = triangle_owner_.find(p);
                if (owner == nullptr) {
                    triangle_owner_.insert(p, r);
                    pivot_[e] = p;
                    break;
                }
                const std::size_t oe = edge_slot(*owner);
                add_key_columns_mod2(merge_scratch_, column, columns_.data(oe), columns_.length(oe));
                changed = true;
            }
            if (changed) columns_.replace(e, column);
        }
        for (const std::int32_t r : to_reduce) {
            const std::size_t e = edge_slot(r);
            const double f = filtration_of_rank(r);
            if (pivot_[e] == kNoPivot) {
                pairs_.emplace_back(f, kInf, 1);
            } else {
                pairs_.emplace_back(f, Codec::decode(columns_.data(e)[0]), 1);
            }
        }
    }

    std::size_t edge_slot(std::int32_t r) const { return static_cast<std::size_t>(r - g_.n); }

    void record_zero_death_cofacet(std::uint64_t triangle, double filtration) {
        const auto [slot, inserted] = zero_death_position_.insert(triangle, zero_death_cofacets_.size());
        if (inserted) {
            zero_death_cofacets_.push_back({triangle, filtration});
        } else {
            zero_death_cofacets_[*slot].filtration = filtration;
        }
    }

    void higher_dimensions() {
        // Triangles that are pivots of dimension 1 are cleared.
        std::vector<RipsColumn> w;
        const std::size_t keys_total = columns_.total_keys();
        // An upper bound; pages of the reserve that stay unused are never touched.
        w.reserve(keys_total + zero_death_cofacets_.size());
        {
            FlatIndexMap<std::uint8_t> seen;
            // A triangle sits in up to three edge columns.
            seen.reserve(std::min<std::size_t>(keys_total / 3 + zero_death_cofacets_.size(), kReserveCap));
            for (const auto& z : zero_death_cofacets_) {
                if (triangle_owner_.contains(z.simplex_index)) continue;
                w.push_back({z.simplex_index, z.filtration});
                seen.insert(z.simplex_index, 1);
            }
            for (std::size_t p = static_cast<std::size_t>(g_.n); p < g_.m; ++p) {
                const std::size_t e = edge_slot(g_.rank[p]);
                const Key* col = columns_.data(e);
                for (std::uint32_t i = 0; i < columns_.length(e); ++i) {
                    const std::uint64_t t = Codec::index(col[i]);
                    if (seen.insert(t, 1).second && !triangle_owner_.contains(t)) w.push_back({t, Codec::decode(col[i])});
                }
            }
        }
        // Dimension-1 state is no longer needed.
        release(columns_);
        g_.edge_rank = {};
        triangle_owner_ = {};
        zero_death_position_ = {};
        zero_death_cofacets_ = {};

        for (std::int32_t d = 2;; ++d) {
            if (w.empty() || static_cast<std::int64_t>(d) + 2 > g_.n) break;
            const bool last = d >= max_dim_;
            reduce_dimension(w, d, !last);
            if (last) break;
            w = next_columns(w);
        }
    }

    // Coboundary of a d-simplex with vertices `v` (ascending) and filtration f:
    // its cofaces v + {t} for the common neighbours t of all its vertices, found
    // by walking the shortest neighbour list against the others in step.
    // C(r, c) read straight from this thread's table (built for n at the start).
    std::uint64_t choose(std::int32_t r, std::int32_t c) const {
        if (c > r) return 0;
        const auto rr = static_cast<std::size_t>(r);
        return binomials_[rr * (rr + 1) / 2 + static_cast<std::size_t>(c)];
    }

    // Calls visit(key) for the cofaces v + {t} of a d-simplex with vertices v
    // (ascending) and filtration f, for the common neighbours t of all its
    // vertices in descending order (so descending index); visit returns true to
    // stop. The shortest neighbour list is walked against the others in step.
    template <typename Visit>
    void walk_coboundary(const std::int32_t* v, std::int32_t d, double f, Visit&& visit) {
        const std::int32_t count = d + 1;
        const std::int32_t* nb = g_.neighbour.data();
        const double* nl = g_.neighbour_length.data();
        const std::size_t* start = g_.neighbour_start.data();
        std::int32_t pick = 0;
        std::size_t cursor[kMaxWalk];
        const bool bounded = count <= kMaxWalk;
        for (std::int32_t i = 0; i < count; ++i) {
            const auto vi = static_cast<std::size_t>(v[i]);
            if (bounded) cursor[i] = start[vi + 1];
            const auto vp = static_cast<std::size_t>(v[pick]);
            if (start[vi + 1] - start[vi] < start[vp + 1] - start[vp]) pick = i;
        }
        const auto vp = static_cast<std::size_t>(v[pick]);
        for (std::size_t q = start[vp + 1]; q-- > start[vp];) {
            const std::int32_t t = nb[q];
            const double hp = nl[q];
            if (!(hp <= max_radius_)) continue;
            double g = std::max(f, hp);
            bool common = true;
            for (std::int32_t i = 0; i < count; ++i) {
                if (i == pick) continue;
                // A vertex of the simplex is never in its own list, so it fails here.
                const auto vi = static_cast<std::size_t>(v[i]);
                std::size_t at;
                if (bounded) {
                    std::size_t& c = cursor[i];
                    while (c > start[vi] && nb[c - 1] > t) --c;
                    if (c == start[vi]) return;  // no smaller t is common either
                    at = c - 1;
                } else {
                    const std::int32_t* it = std::upper_bound(nb + start[vi], nb + start[vi + 1], t);
                    if (it == nb + start[vi]) return;
                    at = static_cast<std::size_t>(it - nb) - 1;
                }
                const double h = nl[at];
                if (nb[at] != t || !(h <= max_radius_)) {
                    common = false;
                    break;
                }
                g = std::max(g, h);
            }
            if (!common || g < 0.0) continue;
            // Index of v + {t}: t slides into its sorted place.
            std::uint64_t index = 0;
            std::int32_t shift = 0;
            for (std::int32_t i = 0; i < count; ++i) {
                if (shift == 0 && t < v[i]) {
                    index += choose(t, i + 1);
                    shift = 1;
                }
                index += choose(v[i], i + 1 + shift);
            }
            if (shift == 0) index += choose(t, count + 1);
            if (visit(Codec::encode(g, index))) return;
        }
    }

    void collect_coboundary(const std::int32_t* v, std::int32_t d, double f, std::vector<Key>& column) {
        column.clear();
        walk_coboundary(v, d, f, [&](Key k) {
            column.push_back(k);
            return false;
        });
        // Distinct t give distinct cofaces, so sorting equals toggling each in.
        std::sort(column.begin(), column.end(), [](Key a, Key b) { return a > b; });
    }

    // The first key of the coboundary (its largest), without building the
    // column. No coface rounds below f, and t descends with the index, so the
    // first coface at f's rounded value is the answer.
    bool coboundary_pivot(const std::int32_t* v, std::int32_t d, double f, Key& pivot) {
        bool any = false;
        const double floor = Codec::decode(Codec::encode(f, 0));
        walk_coboundary(v, d, f, [&](Key k) {
            if (!any || k > pivot) pivot = k;
            any = true;
            return Codec::decode(k) == floor;
        });
        return any;
    }

    // The reduced column of record o: stored, or, when its reduction added
    // nothing, its coboundary enumerated again.
    const Key* owner_column(const std::vector<RipsColumn>& w, std::uint32_t o, std::int32_t d, std::size_t& size) {
        if (stored_.stored(o)) {
            size = stored_.length(o);
            return stored_.data(o);
        }
        owner_vertices_.resize(static_cast<std::size_t>(d) + 1);
        decode_simplex_vertices(w[o].simplex_index, d + 1, g_.n, owner_vertices_.data());
        collect_coboundary(owner_vertices_.data(), d, w[o].filtration, owner_buffer_);
        size = owner_buffer_.size();
        return owner_buffer_.data();
    }

    // Reduces the columns of dimension d. With `keep_columns` every reduced
    // column is stored for the next dimension; otherwise only those that
    // changed, the others being enumerated again when they are added.
    void reduce_dimension(std::vector<RipsColumn>& w, std::int32_t d, bool keep_columns) {
        // Sorted by filtration, then index; the records are sorted as compact
        // copies so the comparisons stay in cache.
        struct Slot {
            double filtration;
            std::uint64_t simplex_index;
            std::uint32_t position;
        };
        std::vector<std::uint32_t> order(w.size());
        {
            std::vector<Slot> slots(w.size());
            for (std::size_t i = 0; i < w.size(); ++i) {
                slots[i] = {w[i].filtration, w[i].simplex_index, static_cast<std::uint32_t>(i)};
            }
            std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
                if (a.filtration != b.filtration) return a.filtration < b.filtration;
                return a.simplex_index < b.simplex_index;
            });
            for (std::size_t i = 0; i < w.size(); ++i) order[i] = slots[i].position;
        }
        owner_ = FlatIndexMap<std::uint32_t>();
        owner_.reserve(std::min<std::size_t>(w.size(), kReserveCap));
        stored_ = ColumnPool<Key>();
        stored_.resize(w.size());
        auto& column = coboundary_scratch<Codec>();
        std::vector<std::int32_t> vertices(static_cast<std::size_t>(d) + 1);

        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            RipsColumn& c = w[*it];
            decode_simplex_vertices(c.simplex_index, d + 1, g_.n, vertices.data());
            if (!keep_columns) {
                // A column whose first coface is still free claims it at once;
                // it need not be built, since it is enumerated again if added.
                Key pivot{};
                if (!coboundary_pivot(vertices.data(), d, c.filtration, pivot)) {
                    c.no_cofacets = true;
                    pairs_.emplace_back(c.filtration, kInf, d);
                    continue;
                }
                if (!owner_.contains(Codec::index(pivot))) {
                    c.has_pivot = true;
                    c.death = Codec::decode(pivot);
                    owner_.insert(Codec::index(pivot), *it);
                    continue;
                }
            }
            collect_coboundary(vertices.data(), d, c.filtration, column);
            if (column.empty()) {
                c.no_cofacets = true;
                pairs_.emplace_back(c.filtration, kInf, d);
                continue;
            }
            bool changed = false;
            while (!column.empty()) {
                const std::uint64_t p = Codec::index(column.front());
                const std::uint32_t* owner = owner_.find(p);
                if (owner == nullptr) {
                    c.has_pivot = true;
                    c.death = Codec::decode(column.front());
                    owner_.insert(p, *it);
                    break;
                }
                std::size_t size = 0;
                const Key* other = owner_column(w, *owner, d, size);
                add_key_columns_mod2(merge_scratch_, column, other, size);
                changed = true;
            }
            if (keep_columns || changed) stored_.store(*it, column);
        }
        for (const RipsColumn& c : w) {
            if (c.no_cofacets) continue;
            if (c.has_pivot) {
                if (c.death > c.filtration + kTieTolerance) pairs_.emplace_back(c.filtration, c.death, d);
            } else {
                pairs_.emplace_back(c.filtration, kInf, d);
            }
        }
    }

    // Columns of the next dimension: every coface met in a reduced column,
    // except the pivots, whose cohomology is already accounted for.
    std::vector<RipsColumn> next_columns(const std::vector<RipsColumn>& w) {
        std::vector<RipsColumn> next;
        next.reserve(stored_.total_keys());
        FlatIndexMap<std::uint8_t> seen;
        seen.reserve(std::min<std::size_t>(stored_.total_keys() / 2, kReserveCap));
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (!w[i].has_pivot) continue;
            const Key* col = stored_.data(i);
            for (std::uint32_t j = 0; j < stored_.length(i); ++j) {
                const std::uint64_t t = Codec::index(col[j]);
                if (owner_.contains(t)) continue;
                if (seen.insert(t, 1).second) next.push_back({t, Codec::decode(col[j])});
            }
        }
        stored_ = ColumnPool<Key>();
        owner_ = FlatIndexMap<std::uint32_t>();
        return next;
    }

    static void release(ColumnPool<Key>& pool) { pool = ColumnPool<Key>(); }

    static constexpr std::uint64_t kNoPivot = ~std::uint64_t{0};
    static constexpr std::size_t kReserveCap = std::size_t{1} << 22;
    static constexpr std::int32_t kMaxWalk = 16;  // simplices up to this size walk lists in step

    struct ZeroDeathCofacet {
        std::uint64_t simplex_index;
        double filtration;
    };

    Geometry& g_;
    double max_radius_;
    std::int32_t max_dim_;
    std::vector<PersistencePair>& pairs_;
    const std::uint64_t* binomials_;

    // Dimension 1, indexed by rank - n.
    ColumnPool<Key> columns_;
    std::vector<std::uint64_t> pivot_;
    FlatIndexMap<std::int32_t> triangle_owner_;  // pivot triangle -> owning edge rank
    FlatIndexMap<std::size_t> zero_death_position_;
    std::vector<ZeroDeathCofacet> zero_death_cofacets_;  // insertion order

    // Dimensions 2 and above, indexed by position in the current column list.
    FlatIndexMap<std::uint32_t> owner_;
    ColumnPool<Key> stored_;
    std::vector<Key> merge_scratch_;
    std::vector<Key> owner_buffer_;
    std::vector<std::int32_t> owner_vertices_;
};

}  // namespace

void check_rips_cohomology_point_count(std::size_t n);

PersistenceDiagram legacy_rips_cohomology(std::int32_t n, std::int32_t max_dim, double max_radius,
                                                     const std::vector<std::vector<std::int32_t>>& adjacency,
                                                     const std::unordered_map<std::uint64_t, double>& edge_lengths,
                                                     bool wide) {
    check_rips_cohomology_point_count(static_cast<std::size_t>(n < 0 ? 0 : n));
    if (n < 0 || adjacency.size() != static_cast<std::size_t>(n)) {
        throw std::invalid_argument("Vietoris-Rips reducer needs one adjacency list per point");
    }
    PersistenceDiagram diagram;
    if (n == 0) return diagram;

    // 1. Preparation.
    build_binomial_table(n);
    EdgeLengthCache cache(n, edge_lengths);
    Geometry g;
    g.n = n;
    for (std::int32_t k = 0; k < n; ++k) {
        g.filtration.push_back(0.0);
        g.index.push_back(static_cast<std::uint64_t>(k));
        g.endpoints.offsets.push_back(g.endpoints.vertices.size());
        g.endpoints.vertices.push_back(k);
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const auto& list = adjacency[static_cast<std::size_t>(k)];
        g.max_degree = std::max(g.max_degree, list.size());
        for (const std::int32_t v : list) {
            if (v <= k) continue;
            const double length = cached_edge_length(cache, k, v);
            if (!(max_radius >= length)) continue;
            g.filtration.push_back(length);
            g.index.push_back(edge_index(k, v));
            g.endpoints.offsets.push_back(g.endpoints.vertices.size());
            g.endpoints.vertices.push_back(k);
            g.endpoints.vertices.push_back(v);
            g.max_edge_length = std::max(g.max_edge_length, length);
        }
    }
    g.m = g.filtration.size();
    g.neighbour_start.reserve(static_cast<std::size_t>(n) + 1);
    g.neighbour_start.push_back(0);
    for (std::int32_t k = 0; k < n; ++k) {
        for (const std::int32_t v : adjacency[static_cast<std::size_t>(k)]) {
            g.neighbour.push_back(v);
            g.neighbour_length.push_back(cached_edge_length(cache, k, v));
        }
        g.neighbour_start.push_back(g.neighbour.size());
    }
    // Every length the reduction needs now sits in the neighbour table.
    cache.values = {};
    if (g.m > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Vietoris-Rips reducer supports at most 2147483647 simplices of dimension 0 and 1");
    }

    // Vertices (filtration 0, dimension 0) precede every edge; edges follow by
    // filtration, then index.
    g.entry_of_rank.resize(g.m);
    std::iota(g.entry_of_rank.begin(), g.entry_of_rank.end(), std::size_t{0});
    std::sort(g.entry_of_rank.begin() + n, g.entry_of_rank.end(), [&](std::size_t a, std::size_t b) {
        if (g.filtration[a] != g.filtration[b]) return g.filtration[a] < g.filtration[b];
        return g.index[a] < g.index[b];
    });
    g.rank.resize(g.m);
    for (std::size_t r = 0; r < g.m; ++r) g.rank[g.entry_of_rank[r]] = static_cast<std::int32_t>(r);
    g.edge_rank.assign(static_cast<std::size_t>(binomial(n, 2)), -1);
    for (std::size_t p = static_cast<std::size_t>(n); p < g.m; ++p) {
        g.edge_rank[static_cast<std::size_t>(g.index[p])] = g.rank[p];
    }

    // 2. Dimension 0: union-find over the edges by length, the longer index
    // first among equal lengths; the root with the larger number dies.
    auto& pairs = diagram.pairs;
    pairs.reserve(static_cast<std::size_t>(static_cast<std::int32_t>(g.m) / 4 + 10));
    std::vector<RipsEdge> edges;
    edges.reserve(g.m - static_cast<std::size_t>(n));
    for (std::size_t p = static_cast<std::size_t>(n); p < g.m; ++p) {
        const std::int32_t* uv = edge_endpoints(g.endpoints, p);
        edges.push_back({uv[1], uv[0], g.index[p], g.filtration[p]});
    }
    std::sort(edges.begin(), edges.end(), [](const RipsEdge& x, const RipsEdge& y) {
        if (x.length != y.length) return x.length < y.length;
        return x.index > y.index;
    });
    std::vector<std::int32_t> parents(static_cast<std::size_t>(n));
    std::iota(parents.begin(), parents.end(), 0);
    std::vector<char> died(static_cast<std::size_t>(n), 0);
    std::vector<char> zero_death(g.m - static_cast<std::size_t>(n), 0);
    for (const RipsEdge& e : edges) {
        const std::int32_t ru = find_root(parents, e.b);
        const std::int32_t rv = find_root(parents, e.a);
        if (ru == rv) continue;
        const std::int32_t hi = std::max(ru, rv);
        const std::int32_t lo = std::min(ru, rv);
        if (e.length > 0.0) pairs.emplace_back(0.0, e.length, 0);
        parents[static_cast<std::size_t>(hi)] = lo;
        died[static_cast<std::size_t>(hi)] = 1;
        // The edge killed a component: its cohomology column is cleared.
        const std::int32_t r = lookup_rank(g.edge_rank, static_cast<std::int64_t>(e.index));
        if (r >= 0) zero_death[static_cast<std::size_t>(r - n)] = 1;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (!died[static_cast<std::size_t>(i)] && parents[static_cast<std::size_t>(i)] == i) pairs.emplace_back(0.0, kInf, 0);
    }
    edges = {};
    parents = {};

    // 3-4. Dimensions 1 and above, with keys wide enough for every filtration
    // and simplex index of this input.
    if (max_dim >= 1 && n >= 3) {
        const std::int64_t top = std::min<std::int64_t>(
            {static_cast<std::int64_t>(max_dim) + 2, n, static_cast<std::int64_t>(g.max_degree) + 1});
        if (top > exact_binomial_limit(n)) {
            throw std::overflow_error("Vietoris-Rips reducer cannot index simplices of " + std::to_string(top) +
                                      " vertices among " + std::to_string(n) + " points in 64 bits");
        }
        const bool narrow = !wide &&
                            largest_binomial_up_to(n, static_cast<std::int32_t>(top)) <= (std::uint64_t{1} << 32) &&
                            g.max_edge_length * 1e6 + 0.5 < 2147483648.0;
        if (narrow) {
            RipsReducer<NarrowKeyCodec>(g, max_radius, max_dim, pairs).run(zero_death);
        } else {
            RipsReducer<WideKeyCodec>(g, max_radius, max_dim, pairs).run(zero_death);
        }
    }

    // 5. Drop the pairs of (near) zero length above filtration 0.
    std::erase_if(pairs, [](const PersistencePair& p) {
        const double length = p.death - p.birth;
        return p.death > 0.0 && length > -1e-5 && length < 1e-5;
    });
    diagram.column_additions = 0;
    return diagram;
}



void check_rips_cohomology_point_count(std::size_t n) {
    if (n > static_cast<std::size_t>(kMaxPoints)) {
        throw std::length_error("Vietoris-Rips reducer supports at most 65536 points, got " + std::to_string(n));
    }
}

}  // namespace vorta::testing::legacy
