/*
 * Computes persistence by adding simplices one at a time in filtration order and reducing each new
 * boundary column over Z/2 against the columns already reduced. pivot_owner_ maps a pivot row to
 * the column that owns it, so each reduction step finds the column to add directly, and low_ keeps
 * each column's final pivot. load_complex deduplicates and sorts a whole complex before calling
 * add_simplex on each simplex. extract_pairs reads only the stored simplices, columns and pivots.
 */
#include "persistence/complex/exact_persistence_engine.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "persistence/complex/z2_column.hpp"

namespace vorta::persistence {

namespace {

// Tolerance for out-of-order filtrations: add_simplex accepts a value up to this far below the
// largest one seen.
constexpr double filtration_slack = 1e-12;

}  // namespace

bool filtration_order_less(const FilteredSimplex& a, const FilteredSimplex& b) {
    if (a.filtration != b.filtration) return a.filtration < b.filtration;
    const std::size_t da = a.simplex.dimension(), db = b.simplex.dimension();
    // Equal filtrations put fewer vertices first, so a face that shares its coface's filtration is
    // ordered before that coface.
    if (da != db) return da < db;
    return std::lexicographical_compare(a.simplex.vertices.begin(), a.simplex.vertices.end(),
                                        b.simplex.vertices.begin(), b.simplex.vertices.end());
}

ExactPersistenceEngine::ExactPersistenceEngine(std::size_t max_dim) : max_dim_(max_dim) {}

void ExactPersistenceEngine::reset() {
    simplices_.clear();
    index_.clear();
    columns_.clear();
    low_.clear();
    pivot_owner_.clear();
    column_additions_ = 0;
    // Minus infinity lets the first add_simplex call pass the ordering check whatever its
    // filtration.
    max_filtration_ = -std::numeric_limits<double>::infinity();
}

bool ExactPersistenceEngine::add_simplex(const Simplex& simplex, double filtration) {
    if (simplex.vertices.empty()) throw std::invalid_argument("exact persistence simplex must be non-empty");
    for (std::int32_t v : simplex.vertices)
        if (v < 0) throw std::invalid_argument("exact persistence simplex vertices must be non-negative");
    if (!std::isfinite(filtration)) throw std::invalid_argument("exact persistence filtration must be finite");
    // A filtration inside the slack is accepted but leaves max_filtration_ unchanged, since the
    // later std::max keeps the old value.
    if (max_filtration_ > filtration + filtration_slack) return false;
    // A simplex already present keeps its first filtration and column; the new filtration is
    // ignored.
    if (index_.find(simplex) != index_.end()) return true;

    // Everything that can fail (allocation) happens before the engine's state
    // is touched, so a throwing call leaves it unchanged.
    const std::size_t n = simplices_.size();
    // The column lists the indices of the facets already in the engine, in ascending order. Facets
    // that were never added are left out, and a vertex gets an empty column.
    std::vector<std::uint64_t> column;
    if (simplex.size() >= 2) {
        const DeterminismContract contract;
        for (const Simplex& facet : simplex.checked_facets(contract)) {
            auto it = index_.find(facet);
            if (it != index_.end()) column.push_back(it->second);
        }
        std::sort(column.begin(), column.end());
        column.erase(std::unique(column.begin(), column.end()), column.end());
    }
    simplices_.reserve(n + 1);
    columns_.reserve(n + 1);
    low_.reserve(n + 1);
    pivot_owner_.reserve(n + 1);
    auto [slot, inserted] = index_.emplace(simplex, n);
    (void)inserted;
    try {
        simplices_.push_back({simplex, filtration});
    } catch (...) {
        index_.erase(slot);
        throw;
    }

    std::int32_t pivot = -1;
    std::uint64_t additions = 0;
    try {
        // Each step adds the column that owns the largest row, which clears that row. With
        // vertices 0..2 and edges 01 (3) and 02 (4), edge 12 starts as {1,2}. Row 2 belongs to
        // column 4, giving {0,1}, and row 1 belongs to column 3, giving an empty column after two
        // additions. The triangle then gets {3,4,5} with pivot 5.
        while (!column.empty()) {
            const std::uint64_t p = column.back();
            const std::int32_t owner = pivot_owner_[p];
            if (owner == -1) {
                pivot = static_cast<std::int32_t>(p);
                break;
            }
            const auto& other = columns_[static_cast<std::size_t>(owner)];
            add_column_mod2(scratch_, column, other.data(), other.size());
            ++additions;
        }
    } catch (...) {
        simplices_.pop_back();
        index_.erase(slot);
        throw;
    }

    // No allocation from here on: every vector has room for the new entry.
    columns_.push_back(std::move(column));
    low_.push_back(pivot);
    pivot_owner_.push_back(-1);
    // The new column owns its pivot row, so later columns reduce against it. A column reduced to
    // empty keeps low -1.
    if (pivot >= 0) pivot_owner_[static_cast<std::size_t>(pivot)] = static_cast<std::int32_t>(n);
    column_additions_ += additions;
    max_filtration_ = std::max(max_filtration_, filtration);
    return true;
}

void ExactPersistenceEngine::load_complex(const SimplicialComplex& complex) {
    reset();
    const DeterminismContract contract;
    std::vector<FilteredSimplex> list = complex.filtered_simplices(contract);

    // One entry per distinct simplex, with its smallest filtration. The map
    // refers into `list` rather than copying every simplex once more.
    struct ByValue {
        std::size_t operator()(const Simplex* s) const noexcept { return SimplexHash{}(*s); }
        bool operator()(const Simplex* a, const Simplex* b) const noexcept { return *a == *b; }
    };
    std::unordered_map<const Simplex*, std::size_t, ByValue, ByValue> first;
    first.reserve(2 * list.size());
    std::vector<std::size_t> distinct;
    distinct.reserve(list.size());
    // The pointer keys stay valid because list is not resized after this. Duplicates lower the
    // filtration stored at their first occurrence.
    for (std::size_t k = 0; k < list.size(); ++k) {
        auto [it, inserted] = first.try_emplace(&list[k].simplex, k);
        if (inserted) {
            distinct.push_back(k);
        } else {
            double& f = list[it->second].filtration;
            f = std::min(f, list[k].filtration);
        }
    }
    std::sort(distinct.begin(), distinct.end(),
              [&](std::size_t a, std::size_t b) { return filtration_order_less(list[a], list[b]); });

    simplices_.reserve(distinct.size());
    index_.reserve(distinct.size());
    columns_.reserve(distinct.size());
    low_.reserve(distinct.size());
    pivot_owner_.reserve(distinct.size());
    // Sorted input keeps filtrations nondecreasing, so none of these calls is rejected.
    for (std::size_t k : distinct) add_simplex(list[k].simplex, list[k].filtration);
}

PersistenceDiagram ExactPersistenceEngine::extract_pairs(const std::vector<FilteredSimplex>& simplices,
                                                         const std::vector<std::vector<std::uint64_t>>& columns,
                                                         const std::vector<std::int32_t>& low, std::size_t max_dim,
                                                         std::uint64_t column_additions) {
    const std::size_t m = simplices.size();
    // A row that is some column's pivot is a birth that has already been paired with a death.
    std::vector<bool> is_pivot(m, false);
    for (std::size_t j = 0; j < m; ++j)
        if (low[j] >= 0) is_pivot[static_cast<std::size_t>(low[j])] = true;

    auto f = [&](std::size_t k) { return simplices[k].filtration; };
    auto dim = [&](std::size_t k) { return simplices[k].simplex.dimension(); };

    std::vector<PersistencePair> pairs;
    for (std::size_t j = 0; j < m; ++j) {
        if (low[j] < 0) continue;
        const auto i = static_cast<std::size_t>(low[j]);
        // A finite pair is kept only up to max_dim, and only when its death is not below its
        // birth, which the slack could otherwise allow.
        if (dim(i) <= max_dim && f(i) <= f(j))
            pairs.emplace_back(f(i), f(j), static_cast<std::int32_t>(dim(i)), static_cast<std::int32_t>(i),
                               static_cast<std::int32_t>(j));
    }
    for (std::size_t k = 0; k < m; ++k) {
        // An essential class is a zero column whose row is killed by no other column.
        if (columns[k].empty() && !is_pivot[k] && dim(k) <= max_dim)
            pairs.emplace_back(f(k), std::numeric_limits<double>::infinity(), static_cast<std::int32_t>(dim(k)),
                               static_cast<std::int32_t>(k), -1);
    }
    // Stable, so the order within a dimension is that of production.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PersistencePair& a, const PersistencePair& b) { return a.dimension < b.dimension; });
    // Drops the pairs that is_short_pair selects, after sorting, so the order is kept.
    std::erase_if(pairs, is_short_pair);
    return PersistenceDiagram{std::move(pairs), column_additions};
}

PersistenceDiagram compute_exact_persistence(const SimplicialComplex& complex, std::size_t max_dim) {
    ExactPersistenceEngine engine(max_dim);
    engine.load_complex(complex);
    return ExactPersistenceEngine::extract_pairs(engine.simplices(), engine.columns(), engine.low(), max_dim,
                                                 engine.column_additions());
}

}  // namespace vorta::persistence
