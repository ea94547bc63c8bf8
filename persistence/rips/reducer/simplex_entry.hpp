#pragma once

// A simplex as the cohomology reducer's columns hold it: its number and the
// value by which its column is ordered.

#include <cstdint>

namespace vorta::persistence {

// The number of a simplex among those of its vertex count: its combinatorial
// index (binomial_table.hpp) or, where those outgrow 64 bits, its number by
// graph rows (row_numbering.hpp). Edges always keep their combinatorial index.
using SimplexIndex = std::uint64_t;
// Filtration value of a simplex: the length of its longest edge, exact or
// rounded as FiltrationRule says.
using FiltrationValue = double;

struct SimplexEntry {
    SimplexIndex index = 0;
    FiltrationValue value = 0.0;
};

}  // namespace vorta::persistence
