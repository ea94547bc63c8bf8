#pragma once

// When a phase pays for the OpenMP team: the one rule of both cores. No
// result depends on it (every phase gives the same bytes on every team size);
// it only weighs what the team costs against what it gains, from an estimate
// of the phase's time on one thread. Each core estimates that time its own
// way (algorithms/team_work.hpp per pair and coordinate of a search,
// persistence/rips/team_plan.hpp in steps of the Vietoris–Rips phases).

namespace vorta {

// Estimated time on one thread below which a phase stays on the calling
// thread. On a busy machine a team costs far more than it does on a quiet
// one: each of its waits is the runtime's spinning while the threads it
// waits for queue for a core, tens of milliseconds over a search of a few
// regions where twice as many processes as cores are busy. Below this a team
// wins a few milliseconds at best on a quiet machine and loses many on a busy
// one; above it a phase gains from the team on both.
inline constexpr double kTeamNanoseconds = 16e6;

// Whether a phase estimated to take `nanoseconds` on one thread pays for the
// team: above `threshold`, which only tests lower (to run a team's code on
// small input).
inline bool team_pays(double nanoseconds, double threshold = kTeamNanoseconds) { return nanoseconds > threshold; }

}  // namespace vorta
