#pragma once

// How many threads an OpenMP region runs on. Every region of both cores
// says num_threads(vorta::region_threads(on_team)), where on_team is its
// caller's judgement that the work pays for a team; the answer holds
// whatever that caller was: one thread in a forked child that kept its pool
// (forked_child.hpp), and where the address space has no room for the
// team's threads (thread_room.hpp); else the whole team. No result depends
// on the team size.
//
// A team is all threads or one. A smaller team would end the pool's
// surplus threads and the next full one start them again; so the calling
// thread's pool is started once, here, and then kept.
//
// A thread's first allocation gives it an allocator arena, which reserves
// 64 MiB of address space (128 MiB while it aligns them). Where the new
// threads of a team make theirs at once, under an address-space limit their
// reservations can leave none to another, whose runtime then ends the process
// as it cannot place the thread's own state (the C++ runtime's exception
// state). So the threads of a new team take that state one at a time before
// its first region: a thread that finds no room for an arena then allocates
// without one, and running out of memory later is an exception like any
// other.

#include <pthread.h>

#include <cstdint>

#include <omp.h>

#include "core_common/exception_state.hpp"
#include "core_common/forked_child.hpp"
#include "core_common/thread_room.hpp"

namespace vorta {

namespace team_threads_detail {

// The size of the team this library started from a thread, and the fork
// count it started at, in the thread's own slot: a value in the slot's
// pointer itself, so that keeping it allocates nothing.
inline pthread_key_t started_key;
inline const bool has_started_key = pthread_key_create(&started_key, nullptr) == 0;

inline std::uint64_t started_team() noexcept {
    return has_started_key ? reinterpret_cast<std::uintptr_t>(pthread_getspecific(started_key)) : 0;
}

inline std::uint64_t team_record(int threads) noexcept {
    return std::uint64_t{fork_count()} << 32 | static_cast<std::uint32_t>(threads);
}

// Starts the calling thread's team of `threads`, each thread taking its
// exception state in turn.
inline void start_team(int threads) {
#pragma omp parallel num_threads(threads)
    {
#pragma omp critical(vorta_start_team)
        take_exception_state();
    }
    if (has_started_key) {
        pthread_setspecific(started_key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(team_record(threads))));
    }
}

}  // namespace team_threads_detail

// Whether the calling thread's team is running, its threads started.
inline bool team_started() noexcept {
    const int threads = omp_get_max_threads();
    return threads > 1 && team_threads_detail::started_team() == team_threads_detail::team_record(threads);
}

inline int region_threads(bool on_team) {
    if (!on_team || forked_with_pool() || omp_in_parallel()) return 1;
    const int threads = omp_get_max_threads();
    if (threads <= 1) return 1;
    if (team_started()) return threads;
    if (!room_for_threads(threads - 1)) return 1;
    team_threads_detail::start_team(threads);
    return threads;
}

}  // namespace vorta
