#pragma once

#include <atomic>

namespace vorta::persistence {

// The first parallel region of a process starts the OpenMP team's threads,
// which costs milliseconds (on a virtual machine each thread's first wake-up
// can take several), more than a phase of a few milliseconds gains; later
// regions reuse the threads. So the first team needs this many times the
// work that a later one needs. The result never depends on it.
inline constexpr double kFirstTeamFactor = 2.5;

inline std::atomic<bool>& team_started_flag() {
    static std::atomic<bool> started{false};
    return started;
}

// Whether a phase of `work` (and `call_work`, all the call's work so far,
// this phase's included) goes on the team, given the work a phase needs once
// the team runs; records the team's start.
inline bool worth_the_team(double work, double call_work, double threshold) {
    if (!(work > threshold)) return false;
    std::atomic<bool>& started = team_started_flag();
    if (started.load(std::memory_order_relaxed)) return true;
    if (!(call_work > threshold * kFirstTeamFactor)) return false;
    started.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace vorta::persistence
