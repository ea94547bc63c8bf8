/*
 * Keeps a complex in three linked structures. simplex_list is an insertion-ordered array whose
 * removed entries become empty vertex lists. filtrations maps each live simplex to its filtration
 * and array position. incidence maps each vertex to the positions of the live simplices holding
 * it. append adds to all three; removal clears a slot, and compact packs the array once vacancies
 * outnumber live simplices. Every public call first checks the determinism contract.
 */
#include "persistence/complex/simplicial_complex.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace vorta::persistence {

namespace {

// Only a BITWISE contract that is not satisfied throws; other levels pass.
void check_contract(const DeterminismContract& contract) {
    if (contract.level == DeterminismLevel::BITWISE && !contract.is_satisfied())
        throw std::runtime_error("cannot satisfy simplicial complex determinism contract");
}

}  // namespace

void SimplicialComplex::append(const Simplex& simplex, double filtration) {
    // Reserve first so that a failed allocation leaves the complex unchanged.
    if (simplex_list.size() == simplex_list.capacity())
        simplex_list.reserve(std::max<std::size_t>(16, 2 * simplex_list.size()));
    const std::size_t slot = simplex_list.size();
    // Callers have already checked absence, so this inserts; the iterator is kept to undo the
    // insertion if a later step throws.
    auto [it, inserted] = filtrations.emplace(simplex, Entry{filtration, slot});
    (void)inserted;
    try {
        simplex_list.push_back(simplex);
        for (std::size_t i = 0; i < simplex.vertices.size(); ++i) incidence[simplex.vertices[i]].push_back(slot);
    } catch (...) {
        // Rollback pops the list entry only if push_back succeeded, and takes `slot` off a
        // vertex's list only where it was the last one pushed, so a partly done loop unwinds.
        if (simplex_list.size() > slot) simplex_list.pop_back();
        for (std::int32_t v : simplex.vertices) {
            auto inc = incidence.find(v);
            if (inc != incidence.end() && !inc->second.empty() && inc->second.back() == slot) inc->second.pop_back();
        }
        filtrations.erase(it);
        throw;
    }
}

void SimplicialComplex::add_simplex(const Simplex& simplex, const DeterminismContract& contract) {
    check_contract(contract);
    simplex.validate_simplex();
    // Re-adding an existing simplex keeps its filtration. A new one is filtered by its dimension,
    // so a triangle gets 2.0.
    if (filtrations.find(simplex) != filtrations.end()) return;
    append(simplex, static_cast<double>(simplex.dimension()));
}

void SimplicialComplex::add_simplex(const Simplex& simplex, double filtration, const DeterminismContract& contract) {
    check_contract(contract);
    simplex.validate_simplex();
    // NaN and both infinities are rejected.
    if (!std::isfinite(filtration)) throw std::invalid_argument("simplex filtration must be finite");
    auto it = filtrations.find(simplex);
    // For a present simplex only the filtration changes; its position stays the same.
    if (it != filtrations.end()) {
        it->second.filtration = filtration;
        return;
    }
    append(simplex, filtration);
}

bool SimplicialComplex::has_coface(const Simplex& simplex) const {
    // is_face_of only answers true when every vertex of `simplex` occurs in the
    // other simplex, so the live simplices holding any one vertex are all the
    // candidates there are.
    const std::vector<std::size_t>* shortest = nullptr;
    for (std::int32_t v : simplex.vertices) {
        auto it = incidence.find(v);
        if (it == incidence.end()) return false;
        // Scanning the shortest incidence list is enough. A vertex with no list means no live
        // simplex contains it, so there can be no coface.
        if (!shortest || it->second.size() < shortest->size()) shortest = &it->second;
    }
    const std::size_t dim = simplex.dimension();
    for (std::size_t slot : *shortest) {
        const Simplex& s = simplex_list[slot];
        // A strictly higher dimension is required, so the simplex itself never counts as its own
        // coface.
        if (dim < s.dimension() && simplex.is_face_of(s)) return true;
    }
    return false;
}

void SimplicialComplex::remove_simplex(const Simplex& simplex, const DeterminismContract& contract) {
    check_contract(contract);
    simplex.validate_simplex();
    auto it = filtrations.find(simplex);
    if (it == filtrations.end()) return;
    // Removal does nothing when the simplex is absent or is still a face of a live simplex.
    if (has_coface(simplex)) return;

    const std::size_t slot = it->second.position;
    for (std::int32_t v : simplex.vertices) {
        auto inc = incidence.find(v);
        if (inc == incidence.end()) continue;
        auto& slots = inc->second;
        auto pos = std::find(slots.begin(), slots.end(), slot);
        if (pos != slots.end()) {
            *pos = slots.back();
            slots.pop_back();
        }
        // Lists left empty are erased, so has_coface's lookup fails at once for that vertex.
        if (slots.empty()) incidence.erase(inc);
    }
    filtrations.erase(it);
    // An empty vertex list marks a vacant slot, which every list walk skips.
    simplex_list[slot].vertices = {};
    ++vacant;
    // For example, 21 vacant slots against 20 live simplices triggers a compaction.
    if (vacant > filtrations.size() && vacant >= 16) compact();
}

void SimplicialComplex::compact() {
    // Build the new incidence lists first: if that allocation fails, the
    // complex keeps its vacant slots and stays as it was.
    std::unordered_map<std::int32_t, std::vector<std::size_t>> rebuilt;
    try {
        rebuilt.reserve(incidence.size());
        std::size_t slot = 0;
        for (const Simplex& s : simplex_list) {
            if (s.vertices.empty()) continue;
            for (std::int32_t v : s.vertices) rebuilt[v].push_back(slot);
            // Only live entries advance `slot`, so these positions match the packed order the
            // second loop produces.
            ++slot;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < simplex_list.size(); ++i) {
        if (simplex_list[i].vertices.empty()) continue;
        if (out != i) simplex_list[out] = std::move(simplex_list[i]);
        // The moved simplex's recorded position is updated to its new index.
        filtrations.find(simplex_list[out])->second.position = out;
        ++out;
    }
    simplex_list.erase(simplex_list.begin() + static_cast<std::ptrdiff_t>(out), simplex_list.end());
    incidence.swap(rebuilt);
    vacant = 0;
}

std::vector<FilteredSimplex> SimplicialComplex::filtered_simplices(const DeterminismContract& contract) const {
    check_contract(contract);
    std::vector<FilteredSimplex> out;
    out.reserve(filtrations.size());
    for (const Simplex& s : simplex_list) {
        if (s.vertices.empty()) continue;
        auto it = filtrations.find(s);
        // A simplex missing from the map falls back to its dimension as its filtration.
        const double f = it != filtrations.end() ? it->second.filtration : static_cast<double>(s.dimension());
        out.push_back({s, f});
    }
    return out;
}

std::vector<Simplex> SimplicialComplex::simplices(const DeterminismContract& contract) const {
    check_contract(contract);
    std::vector<Simplex> out;
    out.reserve(filtrations.size());
    for (const Simplex& s : simplex_list)
        if (!s.vertices.empty()) out.push_back(s);
    return out;
}

bool SimplicialComplex::contains(const Simplex& simplex, const DeterminismContract& contract) const {
    check_contract(contract);
    return filtrations.find(simplex) != filtrations.end();
}

}  // namespace vorta::persistence
