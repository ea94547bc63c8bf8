#include "persistence/complex/flat_complex.hpp"

#include <algorithm>

namespace vorta::persistence {

template <typename FacetHash>
bool FlatComplex::find_facets(const std::int32_t* vertices, std::size_t k, FacetHash facet_hash) {
    facet_slot_.clear();
    if (k < 2) return true;
    if (tables_.size() < k - 1) return false;
    const SimplexTable& facets = tables_[k - 2];
    facet_.resize(k - 1);
    // Dropping position `skip` from a sorted list leaves it sorted.
    for (std::size_t skip = 0; skip < k; ++skip) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < k; ++i)
            if (i != skip) facet_[out++] = vertices[i];
        const std::size_t at = facets.find(facet_.data(), facet_hash(skip, facet_.data(), k - 1));
        if (at == SimplexTable::npos) return false;
        facet_slot_.push_back(at);
    }
    return true;
}

template <typename FacetHash>
bool FlatComplex::add_hashed(const std::int32_t* vertices, std::size_t k, std::uint64_t hash, FacetHash facet_hash) {
    facet_slot_.reserve(k);
    if (!find_facets(vertices, k, facet_hash)) return false;
    if (tables_.size() >= k && tables_[k - 1].find(vertices, hash) != SimplexTable::npos) return true;
    if (tables_.size() < k) tables_.emplace_back(k);
    tables_[k - 1].insert(vertices, hash);
    if (k >= 2)
        for (std::size_t at : facet_slot_) {
            SimplexTable& facets = tables_[k - 2];
            facets.set_counter(at, facets.counter(at) + 1);
        }
    return true;
}

template <typename FacetHash>
void FlatComplex::remove_hashed(const std::int32_t* vertices, std::size_t k, std::uint64_t hash, FacetHash facet_hash) {
    if (tables_.size() < k) return;
    SimplexTable& table = tables_[k - 1];
    const std::size_t at = table.find(vertices, hash);
    if (at == SimplexTable::npos || table.counter(at) > 0) return;
    facet_slot_.reserve(k);
    find_facets(vertices, k, facet_hash);  // all present: the complex is closed
    if (k >= 2)
        for (std::size_t f : facet_slot_) {
            SimplexTable& facets = tables_[k - 2];
            facets.set_counter(f, facets.counter(f) - 1);
        }
    table.erase(at);
}

bool FlatComplex::add(std::span<const std::int32_t> vertices) {
    return add_hashed(vertices.data(), vertices.size(), SimplexTable::hash(vertices.data(), vertices.size()),
                      OnTheWay{});
}

void FlatComplex::remove(std::span<const std::int32_t> vertices) {
    remove_hashed(vertices.data(), vertices.size(), SimplexTable::hash(vertices.data(), vertices.size()), OnTheWay{});
}

bool FlatComplex::add(const PreparedSimplex& s) { return add_hashed(s.vertices, s.k, s.hash, Prepared{s.facet_hash}); }

void FlatComplex::remove(const PreparedSimplex& s) { remove_hashed(s.vertices, s.k, s.hash, Prepared{s.facet_hash}); }

void FlatComplex::prepare(std::span<const std::int32_t> vertices, PreparedSimplex& out) const {
    const std::size_t k = vertices.size();
    out.k = k;
    std::copy(vertices.begin(), vertices.end(), out.vertices);
    out.hash = SimplexTable::hash(out.vertices, k);
    if (tables_.size() >= k) tables_[k - 1].prefetch(out.hash);
    if (k < 2) return;
    std::int32_t facet[PreparedSimplex::kMaxVertices];
    for (std::size_t skip = 0; skip < k; ++skip) {
        for (std::size_t i = 0, at = 0; i < k; ++i)
            if (i != skip) facet[at++] = out.vertices[i];
        out.facet_hash[skip] = SimplexTable::hash(facet, k - 1);
        if (tables_.size() >= k - 1) tables_[k - 2].prefetch(out.facet_hash[skip]);
    }
}

std::size_t FlatComplex::size() const {
    std::size_t n = 0;
    for (const SimplexTable& t : tables_) n += t.size();
    return n;
}

}  // namespace vorta::persistence
