#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/added_simplices.hpp"
#include "persistence/rips/reducer/coboundary_sum.hpp"
#include "persistence/rips/reducer/coboundary_walk.hpp"
#include "persistence/rips/reducer/facet_walk.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// What one thread of the reducer works in during a phase: the two walks, the
// column under reduction (its coboundary sum and the simplices it added) and
// scratch vertices. Each buffer keeps its capacity from column to column.
template <typename KeyCodec, typename Numbering>
struct ReducerWorkspace {
    // Made by each thread of the phase's team, or by the calling thread alone.
    ReducerWorkspace(const RipsComplex& c, KeyCodec keys, Numbering numbering)
        : cofaces(c, keys, numbering),
          facets(c, numbering),
          sum() {}

    CoboundaryWalk<KeyCodec, Numbering> cofaces;
    std::vector<std::size_t> slots;  // the graph slots of a pivot's new edges (CoboundaryWalk::find_pivot)
    FacetWalk<Numbering> facets;
    std::vector<std::int32_t> vertices;
    std::vector<std::int32_t> facet_vertices;
    CoboundarySum<typename KeyCodec::Key> sum;
    // The sum holds the cofaces below this value, and the pivot when any
    // does (ColumnReduction's bands).
    double band = 0.0;
    double band_base = 0.0;
    int band_step = 0;
    std::vector<SimplexEntry> added;
    AddedSimplices::Writer writer;
};

}  // namespace vorta::persistence
