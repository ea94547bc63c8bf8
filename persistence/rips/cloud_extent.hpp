#pragma once

// How far a cloud reaches along its axes. The cell grid sizes its cells by
// it, and the enclosing radius rules out clouds too wide for one centre.

#include <cstddef>

namespace vorta::persistence {

// The largest difference between the smallest and the largest coordinate of
// one axis over the n row-major points; `lowest`, when given, receives the
// smallest coordinate of each axis. Read on the default team when `on_team`.
double largest_extent(const double* coordinates, std::size_t dimension, std::size_t n, double* lowest = nullptr,
                      bool on_team = false);

}  // namespace vorta::persistence
