#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "persistence/complex/simplex.hpp"
#include "persistence/complex/simplicial_complex.hpp"
#include "persistence/values/persistence_diagram.hpp"

namespace vorta::persistence {

// Strict total order on distinct simplices: filtration, then dimension, then
// vertex lists lexicographically (a proper prefix first).
bool filtration_order_less(const FilteredSimplex& a, const FilteredSimplex& b);

// Column reduction of the boundary matrix over Z/2, one simplex at a time in
// filtration order.
class ExactPersistenceEngine {
public:
    explicit ExactPersistenceEngine(std::size_t max_dim);

    // True when added or already present; false when the filtration lies more
    // than 1e-12 below the largest one added so far.
    bool add_simplex(const Simplex& simplex, double filtration);
    // Resets the engine, then adds every simplex of the complex in filtration order.
    void load_complex(const SimplicialComplex& complex);

    static PersistenceDiagram extract_pairs(const std::vector<FilteredSimplex>& simplices,
                                            const std::vector<std::vector<std::uint64_t>>& columns,
                                            const std::vector<std::int32_t>& low, std::size_t max_dim,
                                            std::uint64_t column_additions);

    std::size_t max_dim() const { return max_dim_; }
    const std::vector<FilteredSimplex>& simplices() const { return simplices_; }
    const std::vector<std::vector<std::uint64_t>>& columns() const { return columns_; }
    const std::vector<std::int32_t>& low() const { return low_; }
    const std::vector<std::int32_t>& pivot_owner() const { return pivot_owner_; }
    std::uint64_t column_additions() const { return column_additions_; }
    double max_filtration() const { return max_filtration_; }

private:
    void reset();

    std::size_t max_dim_;
    std::vector<FilteredSimplex> simplices_;
    std::unordered_map<Simplex, std::uint64_t, SimplexHash> index_;
    std::vector<std::vector<std::uint64_t>> columns_;
    std::vector<std::int32_t> low_;
    std::vector<std::int32_t> pivot_owner_;
    std::uint64_t column_additions_ = 0;
    double max_filtration_ = -std::numeric_limits<double>::infinity();
    std::vector<std::uint64_t> scratch_;  // merge buffer of the reduction
};

PersistenceDiagram compute_exact_persistence(const SimplicialComplex& complex, std::size_t max_dim);

}  // namespace vorta::persistence
