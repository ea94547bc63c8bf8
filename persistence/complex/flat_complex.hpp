#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "persistence/complex/simplex_table.hpp"

namespace vorta::persistence {

// A simplicial complex of sorted, duplicate-free vertex lists that stays
// closed under faces: an add needs every facet present, and a removal leaves a
// simplex that is still a face of another. So a simplex has a coface exactly
// when it has one a dimension up, and each simplex's counter holds the number
// of those; a removal looks at nothing else.
class FlatComplex {
public:
    // False, changing nothing, when a facet is missing; facets are looked up
    // one at a time, dropping position 0 first, in O(k) memory. Adding a
    // present simplex changes nothing.
    bool add(std::span<const std::int32_t> vertices);
    // Nothing changes for an absent simplex or one that is still a face.
    void remove(std::span<const std::int32_t> vertices);

    // Starts loading what an add or removal of these vertices will look up.
    void prefetch(std::span<const std::int32_t> vertices) const;

    // Simplices with k vertices live in table(k), k = 1 .. max_vertex_count().
    std::size_t max_vertex_count() const { return tables_.size(); }
    SimplexTable& table(std::size_t k) { return tables_[k - 1]; }
    const SimplexTable& table(std::size_t k) const { return tables_[k - 1]; }
    std::size_t size() const;

private:
    // Finds every facet of `vertices`, leaving their slots in facet_slot_.
    bool find_facets(std::span<const std::int32_t> vertices);

    std::vector<SimplexTable> tables_;
    std::vector<std::int32_t> facet_;
    std::vector<std::size_t> facet_slot_;
};

}  // namespace vorta::persistence
