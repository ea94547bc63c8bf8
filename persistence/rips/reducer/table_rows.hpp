#pragma once

// The rows of a dense complex's table of edge lengths, read a block of
// candidate vertices at a time: the coboundary of a simplex on such a complex
// is the maximum of its vertices' rows. Every variant of these loops takes
// the maxima and compares them as the scalar code would, so all give the same
// answers; the processor's widest set is chosen once.

#include <cstddef>

namespace vorta::persistence {

// Lanes a row is read in: a table row is padded to a multiple of this, with
// +infinity past the last vertex.
inline constexpr std::size_t kTableBlock = 8;

// out[t] = max(floor, rows[0][t], ..., rows[k - 1][t]) for t < count, a
// multiple of kTableBlock.
void table_row_maxima(const double* const* rows, std::size_t k, double floor, std::size_t count, double* out);

// The largest t < hi at which max(floor, rows[0][t], ..., rows[k - 1][t]) is
// below `bound`, or -1 for none. `least` receives the least of those maxima
// over the t above the one returned (or over all t < hi for none); +infinity
// when there is no t.
std::ptrdiff_t table_last_below(const double* const* rows, std::size_t k, double floor, std::size_t hi, double bound,
                                double& least);
// The same without the least.
std::ptrdiff_t table_last_below(const double* const* rows, std::size_t k, double floor, std::size_t hi, double bound);

}  // namespace vorta::persistence
