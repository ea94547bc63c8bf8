#pragma once

// A child made by fork() keeps only the thread that forked, while the OpenMP
// runtime still counts the parent's pool: a region on more than one thread
// then waits at its closing barrier for threads that no longer exist, forever.
// A team of one never waits for the pool, so every region adds
// !in_forked_child() to its if clause and a forked child runs its regions on
// the calling thread. No result depends on the team size.

#include <pthread.h>

#include <atomic>

namespace vorta {

namespace forked_child_detail {

inline std::atomic<bool> forked{false};

inline void mark_forked() noexcept { forked.store(true, std::memory_order_relaxed); }

// Registered as the library loads, so that a fork after any region (of this
// library or of another that shares the runtime) is seen.
inline const bool handler_registered = pthread_atfork(nullptr, nullptr, &mark_forked) == 0;

}  // namespace forked_child_detail

// True in a process made by fork() from one that had this library loaded.
inline bool in_forked_child() noexcept { return forked_child_detail::forked.load(std::memory_order_relaxed); }

}  // namespace vorta
