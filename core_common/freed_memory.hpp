#pragma once

// Memory that the team's threads freed in many small blocks stays in their
// allocator arenas, still resident, and a later phase's arrays then come on
// top of it. After such a phase the calling thread hands those pages back.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorta {

// Below this many bytes freed, trimming the arenas costs more than it returns.
inline constexpr double kFreedBytesWorthReturning = 64.0 * (1 << 20);

inline void return_freed_memory(double freed_bytes) noexcept {
#if defined(__GLIBC__)
    if (freed_bytes > kFreedBytesWorthReturning) malloc_trim(0);
#else
    static_cast<void>(freed_bytes);
#endif
}

}  // namespace vorta
