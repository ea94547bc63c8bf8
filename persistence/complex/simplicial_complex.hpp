#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "persistence/complex/simplex.hpp"
#include "persistence/platform/determinism_contract.hpp"

namespace vorta::persistence {

// Insertion-ordered set of simplices with one filtration value each. Every
// operation refuses a BITWISE contract that is not met.
class SimplicialComplex {
public:
    // A new simplex gets its dimension as filtration; a present one is untouched.
    void add_simplex(const Simplex& simplex, const DeterminismContract& contract);
    // A new simplex is appended; a present one only has its filtration replaced.
    void add_simplex(const Simplex& simplex, double filtration, const DeterminismContract& contract);
    // Removes the simplex unless it is absent or still a face of a larger one.
    void remove_simplex(const Simplex& simplex, const DeterminismContract& contract);

    std::vector<FilteredSimplex> filtered_simplices(const DeterminismContract& contract) const;
    std::vector<Simplex> simplices(const DeterminismContract& contract) const;
    // Hash lookup, so that a stream's facet checks do not scan the list.
    bool contains(const Simplex& simplex, const DeterminismContract& contract) const;

private:
    struct Entry {
        double filtration;
        std::size_t position;  // slot in simplex_list
    };

    void append(const Simplex& simplex, double filtration);
    bool has_coface(const Simplex& simplex) const;
    void compact();

    // Removal leaves an empty slot (a stored simplex is never empty), so that
    // erasing does not shift the list; slots are compacted once they outnumber
    // the live entries.
    std::vector<Simplex> simplex_list;
    std::unordered_map<Simplex, Entry, SimplexHash> filtrations;
    // Slots of the live simplices that hold each vertex: every coface of a
    // simplex holds all of its vertices, so the coface scan of a removal only
    // needs the shortest of these lists.
    std::unordered_map<std::int32_t, std::vector<std::size_t>> incidence;
    std::size_t vacant = 0;
};

}  // namespace vorta::persistence
