/*
 * Keeps a face-closed simplicial complex in one hash table per vertex count, and stores with each
 * simplex a counter of its cofaces one dimension up. Adds and removals find a simplex's facets in
 * the table one level down. The facets are either built on the fly or taken from a PreparedSimplex
 * whose hashes and prefetches prepare has already done. Both paths hash facets the same way, so
 * they reach the same slots.
 */
#include "persistence/complex/flat_complex.hpp"

#include <algorithm>

namespace vorta::persistence {

namespace {

// The sorted list of k ids without position `skip`, which stays sorted.
template <std::size_t K>
void drop_position(const std::int32_t* vertices, std::size_t k, std::size_t skip, std::int32_t* facet) {
    // A nonzero K fixes the length at compile time and overrides k.
    if constexpr (K != 0) k = K;
    for (std::size_t i = 0, at = 0; i < k; ++i)
        if (i != skip) facet[at++] = vertices[i];
}

}  // namespace

template <std::size_t K>
[[gnu::always_inline]] inline bool FlatComplex::find_facets(const std::int32_t* vertices, std::size_t k,
                                                            const PreparedSimplex* prepared) {
    if constexpr (K != 0) k = K;
    // A single vertex has no facets. Without a table for k - 1 vertices, no facet can be present.
    if (k < 2) return true;
    if (tables_.size() < k - 1) return false;
    const SimplexTable& facets = tables_[k - 2];
    if (facet_slot_.size() < k) facet_slot_.resize(k);
    if (prepared == nullptr && facet_.size() < k) facet_.resize(k);
    // F gives the lookup the facet length when K is fixed, and 0 for a run-time length.
    constexpr std::size_t F = K > 1 ? K - 1 : 0;
    for (std::size_t skip = 0; skip < k; ++skip) {
        const std::int32_t* facet;
        std::uint64_t h;
        if (prepared != nullptr) {
            facet = prepared->facets[skip];
            h = prepared->facet_hash[skip];
        } else {
            drop_position<K>(vertices, k, skip, facet_.data());
            facet = facet_.data();
            h = SimplexTable::hash(facet, k - 1);
        }
        const std::size_t at = facets.find<F>(facet, h);
        if (at == SimplexTable::npos) return false;
        facet_slot_[skip] = at;
    }
    return true;
}

template <std::size_t K>
bool FlatComplex::add_impl(const std::int32_t* vertices, std::size_t k, std::uint64_t hash,
                           const PreparedSimplex* prepared) {
    if constexpr (K != 0) k = K;
    if (!find_facets<K>(vertices, k, prepared)) return false;
    // find_facets succeeded, so tables_ already reaches k - 1 and at most one table is missing.
    if (tables_.size() < k) tables_.emplace_back(k);
    // A present simplex returns true here before any counter changes. A new one raises each
    // facet's counter: adding {1,3,5} raises those of {3,5}, {1,5} and {1,3}.
    if (!tables_[k - 1].insert_absent<K>(vertices, hash)) return true;
    if (k >= 2) {
        SimplexTable& facets = tables_[k - 2];
        for (std::size_t i = 0; i < k; ++i) facets.set_counter(facet_slot_[i], facets.counter(facet_slot_[i]) + 1);
    }
    return true;
}

template <std::size_t K>
void FlatComplex::remove_impl(const std::int32_t* vertices, std::size_t k, std::uint64_t hash,
                              const PreparedSimplex* prepared) {
    if constexpr (K != 0) k = K;
    if (tables_.size() < k) return;
    SimplexTable& table = tables_[k - 1];
    const std::size_t at = table.find<K>(vertices, hash);
    // Removal stops for an absent simplex or for one that still has a coface, which keeps the
    // complex closed.
    if (at == SimplexTable::npos || table.counter(at) > 0) return;
    find_facets<K>(vertices, k, prepared);  // all present: the complex is closed
    if (k >= 2) {
        SimplexTable& facets = tables_[k - 2];
        for (std::size_t i = 0; i < k; ++i) facets.set_counter(facet_slot_[i], facets.counter(facet_slot_[i]) - 1);
    }
    // The simplex is erased after its facets' counters drop, so each counter again counts only
    // present cofaces.
    table.erase(at);
}

bool FlatComplex::add(std::span<const std::int32_t> vertices) {
    return add_impl<0>(vertices.data(), vertices.size(), SimplexTable::hash(vertices.data(), vertices.size()), nullptr);
}

void FlatComplex::remove(std::span<const std::int32_t> vertices) {
    remove_impl<0>(vertices.data(), vertices.size(), SimplexTable::hash(vertices.data(), vertices.size()), nullptr);
}

bool FlatComplex::add(const PreparedSimplex& s) {
    return with_vertex_count(s.k, [&](auto K) { return add_impl<K>(s.vertices, s.k, s.hash, &s); });
}

void FlatComplex::remove(const PreparedSimplex& s) {
    with_vertex_count(s.k, [&](auto K) { remove_impl<K>(s.vertices, s.k, s.hash, &s); });
}

template <std::size_t K>
void FlatComplex::prepare_impl(const std::int32_t* vertices, PreparedSimplex& out) const {
    const std::size_t k = K != 0 ? K : out.k;
    for (std::size_t i = 0; i < k; ++i) out.vertices[i] = vertices[i];  // a loop of fixed length, not a memmove call
    out.hash = SimplexTable::hash(out.vertices, k);
    // Prefetches are only hints; add and remove still look up these slots by hash.
    if (tables_.size() >= k) tables_[k - 1].prefetch(out.hash);
    if (k < 2) return;
    for (std::size_t skip = 0; skip < k; ++skip) {
        drop_position<K>(out.vertices, k, skip, out.facets[skip]);
        out.facet_hash[skip] = SimplexTable::hash(out.facets[skip], k - 1);
        if (tables_.size() >= k - 1) tables_[k - 2].prefetch(out.facet_hash[skip]);
    }
}

void FlatComplex::prepare(std::span<const std::int32_t> vertices, PreparedSimplex& out) const {
    // out.k is set before dispatch because prepare_impl reads it when K is 0.
    out.k = vertices.size();
    with_vertex_count(out.k, [&](auto K) { prepare_impl<K>(vertices.data(), out); });
}

std::size_t FlatComplex::size() const {
    std::size_t n = 0;
    for (const SimplexTable& t : tables_) n += t.size();
    return n;
}

}  // namespace vorta::persistence
