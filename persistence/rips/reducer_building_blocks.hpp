#pragma once

// Pieces of the Vietoris–Rips cohomology reducer: binomial coefficients and
// combinatorial simplex indices, packed filtration keys and their sorted
// columns, the edge-length cache, the dimension-0 union-find and the
// coboundary of an edge.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace vorta::persistence {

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

// Key columns are strictly descending (ascending filtration, descending
// index); add_column_mod2 of persistence/z2_column.hpp adds them with
// std::greater.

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

}  // namespace vorta::persistence
