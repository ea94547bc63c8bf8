#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "persistence/complex/simplex_table.hpp"

namespace vorta::persistence {

// A small simplex with the hashes of itself and of its facets worked out, so
// that an add or removal can start loading every slot it will read well
// before it runs.
struct PreparedSimplex {
    static constexpr std::size_t kMaxVertices = 8;
    std::size_t k = 0;
    std::int32_t vertices[kMaxVertices] = {};
    std::uint64_t hash = 0;
    // [i]: the facet without position i, and its hash.
    std::int32_t facets[kMaxVertices][kMaxVertices - 1] = {};
    std::uint64_t facet_hash[kMaxVertices] = {};
};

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
    bool add(const PreparedSimplex& s);
    // Nothing changes for an absent simplex or one that is still a face.
    void remove(std::span<const std::int32_t> vertices);
    void remove(const PreparedSimplex& s);

    // Fills `out` for 1 to PreparedSimplex::kMaxVertices vertices and starts
    // loading the slots an add or removal of them will look up.
    void prepare(std::span<const std::int32_t> vertices, PreparedSimplex& out) const;

    // Simplices with k vertices live in table(k), k = 1 .. max_vertex_count().
    std::size_t max_vertex_count() const { return tables_.size(); }
    SimplexTable& table(std::size_t k) { return tables_[k - 1]; }
    const SimplexTable& table(std::size_t k) const { return tables_[k - 1]; }
    std::size_t size() const;

private:
    // K: the vertex count k when known at compile time, else 0. The facets
    // come from `prepared`, or, when it is null, are built and hashed as each
    // comes up.
    template <std::size_t K>
    bool add_impl(const std::int32_t* vertices, std::size_t k, std::uint64_t hash, const PreparedSimplex* prepared);
    template <std::size_t K>
    void remove_impl(const std::int32_t* vertices, std::size_t k, std::uint64_t hash, const PreparedSimplex* prepared);
    // Finds every facet, leaving their slots in facet_slot_.
    template <std::size_t K>
    bool find_facets(const std::int32_t* vertices, std::size_t k, const PreparedSimplex* prepared);
    template <std::size_t K>
    void prepare_impl(const std::int32_t* vertices, PreparedSimplex& out) const;

    std::vector<SimplexTable> tables_;
    std::vector<std::int32_t> facet_;
    std::vector<std::size_t> facet_slot_;
};

}  // namespace vorta::persistence
