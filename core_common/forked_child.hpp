#pragma once

// A child made by fork() keeps only the thread that forked. Had that thread
// started a pool of OpenMP threads, the child's runtime would still count
// them, and its first region on more than one thread would wait at its
// closing barrier for threads that no longer exist, forever. So just before
// every fork the forking thread hands its pool back to the runtime
// (omp_pause_resource_all): the child holds no pool and starts one of its own
// when it first needs a team, as a new process does; the parent's next team
// starts its threads afresh. Pools of the parent's other threads are left
// alone: the child has none of those threads to run them.
//
// The handler is registered as the library loads, before any of its regions
// can run, and the runtime is one for both modules. So whichever module
// started the pool, the release before the fork covers it, and a module that
// the child loads only after the fork finds a runtime without a pool: it
// needs no record of the fork.
//
// The runtime refuses the release on a thread inside a region. A child forked
// there keeps the pool and is marked: forked_with_pool() holds in it and its
// own children, and region_threads() (team_threads.hpp), which every region's
// num_threads clause asks, then runs every region on the calling thread. No
// result depends on the team size.

#include <omp.h>
#include <pthread.h>

#include <atomic>

namespace vorta {

namespace forked_child_detail {

inline std::atomic<bool> released{true};
inline std::atomic<bool> forked_with_pool{false};
inline std::atomic<unsigned> forks{0};

// A pool whose threads a fork left behind cannot be released either: the
// release waits for them.
inline void release_pool() noexcept {
    released.store(!forked_with_pool.load(std::memory_order_relaxed) && omp_pause_resource_all(omp_pause_soft) == 0,
                   std::memory_order_relaxed);
    forks.fetch_add(1, std::memory_order_relaxed);
}

inline void mark_child() noexcept {
    if (!released.load(std::memory_order_relaxed)) forked_with_pool.store(true, std::memory_order_relaxed);
}

inline const bool handler_registered = pthread_atfork(&release_pool, nullptr, &mark_child) == 0;

}  // namespace forked_child_detail

// True in a process made by a fork that could not release the forking
// thread's pool, and in its children.
inline bool forked_with_pool() noexcept {
    return forked_child_detail::forked_with_pool.load(std::memory_order_relaxed);
}

// How many forks this process, and the processes it was forked from, made
// since the library loaded: a record of started threads from an earlier
// count is out of date, as that fork released the pool.
inline unsigned fork_count() noexcept { return forked_child_detail::forks.load(std::memory_order_relaxed); }

}  // namespace vorta
