#pragma once

// A thread's first allocation gives it an allocator arena, which reserves
// 64 MiB of address space (128 MiB while it aligns them). Where the new
// threads of a team make theirs at once, under an address-space limit their
// reservations can leave none to another, whose runtime then ends the process
// as it cannot place the thread's own state (the C++ runtime's exception
// state). So the threads of a team, once started, take that state one at a
// time before its first phase: a thread that finds no room for an arena then
// allocates without one, and running out of memory later is an exception like
// any other.

#include <atomic>
#include <exception>

#include <omp.h>

namespace vorta {

inline void ready_team_threads() {
    static std::atomic<int> ready{1};
    const int threads = omp_get_max_threads();
    if (threads <= ready.load(std::memory_order_acquire)) return;
    // The runtime declares the call pure: its result must be used.
    std::atomic<int> in_flight{0};
#pragma omp parallel
    {
#pragma omp critical(vorta_ready_team_threads)
        in_flight.fetch_add(std::uncaught_exceptions(), std::memory_order_relaxed);
    }
    ready.store(threads, std::memory_order_release);
}

}  // namespace vorta
