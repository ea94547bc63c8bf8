#pragma once

// The shape of the reducer's parallel phases: a loop over units of work,
// each thread with a workspace of its own, and no exception leaving the
// region (the first one is rethrown on the calling thread after it).

#include <cstdint>
#include <optional>

#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::persistence {

// Calls body(workspace, unit) for unit = 0 .. units - 1, handed out to the
// team in dynamic chunks of `chunk` units when `on_team` (the phase's
// TeamPlan decision), else on the calling thread. Each thread builds its
// Workspace from `args` and keeps it for all its units.
template <typename Workspace, typename Body, typename... Args>
void for_each_unit(bool on_team, std::int64_t units, int chunk, Body&& body, const Args&... args) {
    FirstException error;
#pragma omp parallel num_threads(vorta::region_threads(on_team))
    {
        std::optional<Workspace> ws;
        error.guard([&] { ws.emplace(args...); });
#pragma omp for schedule(dynamic, chunk)
        for (std::int64_t unit = 0; unit < units; ++unit) {
            error.guard([&] { body(*ws, unit); });
        }
    }
    error.rethrow();
}

}  // namespace vorta::persistence
