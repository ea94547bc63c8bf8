#pragma once

// Where the radius graph's two searches meet: the cell grid searches clouds
// of up to kGridMaxDimension coordinates (a cell has 3^d neighbours to look
// up), and from the next dimension on every cloud goes to the all-pairs
// search, where the inner-product filter is worth trying whatever the radius.

#include <cstddef>

namespace vorta::persistence {

inline constexpr std::size_t kGridMaxDimension = 3;

}  // namespace vorta::persistence
