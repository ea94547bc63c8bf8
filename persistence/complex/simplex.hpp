#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/platform/determinism_contract.hpp"

namespace vorta::persistence {

// A list of vertex ids. Stored exactly as given: an unsorted list is a
// different simplex from its sorted form.
struct Simplex {
    std::vector<std::int32_t> vertices;

    std::size_t size() const { return vertices.size(); }
    // size - 1, and 0 for the empty simplex.
    std::size_t dimension() const { return vertices.empty() ? 0 : vertices.size() - 1; }
    void normalize();

    // All k-vertex faces, each sorted, from the last k positions to the first k.
    std::vector<Simplex> faces(std::size_t k) const;
    // The face without position 0 first, then without position 1, and so on.
    std::vector<Simplex> facets() const;
    // facets(), or nothing under a BITWISE contract that is not met.
    std::vector<Simplex> checked_facets(const DeterminismContract& contract) const;
    // Sorted-set inclusion of this simplex in `other`.
    bool is_face_of(const Simplex& other) const;
    void validate_simplex() const;

    friend bool operator==(const Simplex&, const Simplex&) = default;
};

// A sorted, duplicate-free copy.
Simplex normalized_simplex(std::vector<std::int32_t> vertices);

template <typename It>
Simplex normalized_simplex(It first, It last) {
    return normalized_simplex(std::vector<std::int32_t>(first, last));
}

struct FilteredSimplex {
    Simplex simplex;
    double filtration = 0.0;
};
static_assert(sizeof(FilteredSimplex) == 32);

// h ^= fnv1a(v) + 0x9e3779b9 + (h << 6) + (h >> 2) over the vertices, from h = 0.
struct SimplexHash {
    std::size_t operator()(const Simplex& s) const noexcept;
};

// The same combination over a plain vertex vector, starting from h = length.
struct SimplexKeyHash {
    std::size_t operator()(const std::vector<std::int32_t>& key) const noexcept;
    std::size_t operator()(const std::vector<std::size_t>& key) const noexcept;
};

}  // namespace vorta::persistence
