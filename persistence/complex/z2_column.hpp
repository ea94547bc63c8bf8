#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vorta::persistence {

// A boundary column over Z/2 as the exact engine and the flat complex reduce
// it: a vector of distinct entries sorted by `before`, an entry present having
// coefficient 1. (The Vietoris–Rips reducer sums coboundaries in its own
// CoboundarySum instead.)
//
// column := column + other; equal entries cancel. The merge is written into
// `scratch`, which afterwards holds the old contents of column for reuse.
template <typename Entry, typename Before = std::less<Entry>>
void add_column_mod2(std::vector<Entry>& scratch, std::vector<Entry>& column, const Entry* other,
                     std::size_t other_size, Before before = {}) {
    scratch.clear();
    scratch.reserve(column.size() + other_size);
    const Entry* a = column.data();
    const Entry* a_end = a + column.size();
    const Entry* b = other;
    const Entry* b_end = other + other_size;
    while (a != a_end && b != b_end) {
        if (before(*a, *b)) {
            scratch.push_back(*a++);
        } else if (before(*b, *a)) {
            scratch.push_back(*b++);
        } else {
            ++a;
            ++b;
        }
    }
    scratch.insert(scratch.end(), a, a_end);
    scratch.insert(scratch.end(), b, b_end);
    column.swap(scratch);
}

}  // namespace vorta::persistence
