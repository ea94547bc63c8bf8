#pragma once

#include <cstddef>

namespace vorta::algorithms {

// memcpy of one contiguous block; large blocks are split over OpenMP threads
// so that the page faults of a fresh destination are taken in parallel.
void copy_in_parallel(void* dst, const void* src, std::size_t bytes) noexcept;

}  // namespace vorta::algorithms
