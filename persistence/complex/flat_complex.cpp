#include "persistence/complex/flat_complex.hpp"

namespace vorta::persistence {

namespace {

// Simplices up to this size have all their facets looked up at once.
constexpr std::size_t kPrefetchLimit = 8;

}  // namespace

bool FlatComplex::find_facets(std::span<const std::int32_t> vertices) {
    const std::size_t k = vertices.size();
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
        const std::size_t at = facets.find(facet_.data());
        if (at == SimplexTable::npos) return false;
        facet_slot_.push_back(at);
    }
    return true;
}

void FlatComplex::prefetch(std::span<const std::int32_t> vertices) const {
    const std::size_t k = vertices.size();
    if (k == 0 || k > kPrefetchLimit) return;
    if (tables_.size() >= k) tables_[k - 1].prefetch(vertices.data());
    if (k < 2 || tables_.size() < k - 1) return;
    std::int32_t facet[kPrefetchLimit];
    for (std::size_t skip = 0; skip < k; ++skip) {
        for (std::size_t i = 0, out = 0; i < k; ++i)
            if (i != skip) facet[out++] = vertices[i];
        tables_[k - 2].prefetch(facet);
    }
}

bool FlatComplex::add(std::span<const std::int32_t> vertices) {
    const std::size_t k = vertices.size();
    facet_slot_.reserve(k);
    if (!find_facets(vertices)) return false;
    if (tables_.size() >= k && tables_[k - 1].find(vertices.data()) != SimplexTable::npos) return true;
    if (tables_.size() < k) tables_.emplace_back(k);
    tables_[k - 1].insert(vertices.data());
    if (k >= 2)
        for (std::size_t at : facet_slot_) {
            SimplexTable& facets = tables_[k - 2];
            facets.set_counter(at, facets.counter(at) + 1);
        }
    return true;
}

void FlatComplex::remove(std::span<const std::int32_t> vertices) {
    const std::size_t k = vertices.size();
    if (tables_.size() < k) return;
    SimplexTable& table = tables_[k - 1];
    const std::size_t at = table.find(vertices.data());
    if (at == SimplexTable::npos || table.counter(at) > 0) return;
    facet_slot_.reserve(k);
    find_facets(vertices);  // all present: the complex is closed
    if (k >= 2)
        for (std::size_t f : facet_slot_) {
            SimplexTable& facets = tables_[k - 2];
            facets.set_counter(f, facets.counter(f) - 1);
        }
    table.erase(at);
}

std::size_t FlatComplex::size() const {
    std::size_t n = 0;
    for (const SimplexTable& t : tables_) n += t.size();
    return n;
}

}  // namespace vorta::persistence
