#pragma once

// The union-find of the reductions' dimension 0: a vector of parents, each set
// a tree whose root is its own parent. Merging is the caller's (the Rips
// reducer and the flat complex choose different roots).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorta::persistence {

// Root of x's set, halving the path on the way.
inline std::int32_t find_root(std::vector<std::int32_t>& parents, std::int32_t x) {
    while (parents[static_cast<std::size_t>(x)] != x) {
        parents[static_cast<std::size_t>(x)] = parents[static_cast<std::size_t>(parents[static_cast<std::size_t>(x)])];
        x = parents[static_cast<std::size_t>(x)];
    }
    return x;
}

}  // namespace vorta::persistence
