#pragma once

// Sums over Z/2 of sorted elements.

namespace vorta::persistence {

// Over Z/2 an element added an even number of times cancels: of each run of
// elements that `same` calls equal in the sorted range [first, last), keeps
// the first when the run is odd, and drops the run when it is even. Returns
// the end of what is kept, at the front of the range and in order.
template <typename It, typename Same>
It keep_odd_runs(It first, It last, Same same) {
    It out = first;
    for (It i = first; i != last;) {
        It j = i;
        while (j != last && same(*j, *i)) ++j;
        if ((j - i) % 2 == 1) *out++ = *i;
        i = j;
    }
    return out;
}

}  // namespace vorta::persistence
