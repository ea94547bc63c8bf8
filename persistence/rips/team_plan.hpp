#pragma once

// When a phase of the Vietoris–Rips code runs on the OpenMP team: what each
// phase's work is worth in steps, and the plan of one call, which asks the
// rule of both cores (core_common/team_pays.hpp) for every phase. How a phase
// on the team splits its work stays with the code that splits it: the runs of
// the edge sort (kSortRunMin, total_order_sort.hpp) and the tasks of a long
// sum's key sort (kTaskKeys, descending_key_sort.hpp).

#include <omp.h>

#include "core_common/team_pays.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::persistence {

// The unit in which every phase here counts its work: a step, taken as this
// many nanoseconds of one thread's time. A power of two, so that turning
// steps into time rounds nothing and moves no decision.
inline constexpr double kStepNanoseconds = 4;
// The work from which a phase pays for the team, in steps: 4e6.
inline constexpr double kTeamSteps = kTeamNanoseconds / kStepNanoseconds;
// The same, under the name the reducer's thresholds read.
inline constexpr double kParallelReducerSteps = kTeamSteps;

// Steps of the distance phases (radius graph, enclosing radius): per point,
// placing it in the cell grid (keying and sorting it, counting its cell's
// candidates); per candidate pair of the grid, measuring it; per pair and
// coordinate, the enclosing radius's scan; per edge found, joining it into
// both rows of the graph. The all-pairs search counts its own pairs and
// copies in steps (all_pairs_search.cpp), as its kernels make a pair far
// cheaper than one measured alone.
inline constexpr double kStepsPerGridPoint = 64;
inline constexpr double kStepsPerGridCandidate = 4;
inline constexpr double kStepsPerPairCoordinate = 4;
inline constexpr double kStepsPerJoinedEdge = 16;

// Steps of the reducer's phases: per graph slot, scanning it (the degrees,
// the longest edge, the enclosing radius); per edge, listing it and placing
// its rank in the graph's slots, and sorting it (a merge sort's comparisons
// and moves); per edge and neighbour, its pivot search; per column and
// neighbour, reducing a column of dimension 1 (which mostly adds a long chain
// of apparent columns) or above; per edge and squared mean degree, listing the
// simplices of a dimension (one step each).
inline constexpr double kStepsPerSlotScan = 1;
inline constexpr double kStepsPerEdgeRank = 4;
inline constexpr double kStepsPerEdgeSort = 32;
inline constexpr double kStepsPerCofaceScan = 8;
inline constexpr double kStepsPerEdgeColumnCoface = 512;
inline constexpr double kStepsPerColumnCoface = 16;

// The first team of a calling thread (and the first after a fork, which
// releases it) starts the OpenMP team's threads, which costs milliseconds (on
// a virtual machine each thread's first wake-up can take several), more than
// a phase of a few milliseconds gains; later regions reuse the threads. So
// the first team needs this many times the work that a later one needs,
// counted over the call so far.
inline constexpr double kFirstTeamFactor = 2.5;

// The decisions of one call: before each parallel region the call asks
// on_team(work) once and hands the answer to the region's num_threads clause
// (region_threads, team_threads.hpp). A call with one thread runs every phase
// on the calling thread: a phase's team form costs more than its serial one
// (a search per edge where a count serves, a merge sort).
class TeamPlan {
public:
    // Phases pay for the team from `threshold` steps on (kTeamSteps; tests
    // lower it).
    explicit TeamPlan(double threshold) : threshold_(threshold), solo_(omp_get_max_threads() <= 1) {}

    // Whether a phase of `work` runs on the team: never alone; else above the
    // threshold once the calling thread's team has started, and before that
    // only once the call's work so far (this phase's included), with the
    // work `ahead` that the call does next whatever this phase decides, is
    // kFirstTeamFactor times the threshold; and only where the team can run
    // (region_threads), which starts it before its first phase. Counts the
    // work, not the work ahead.
    bool on_team(double work, double ahead = 0.0) {
        call_work_ += work;
        if (solo_ || !pays(work, threshold_)) return false;
        if (!team_started() && !pays(call_work_ + ahead, threshold_ * kFirstTeamFactor)) return false;
        return region_threads(true) > 1;
    }

private:
    static bool pays(double steps, double threshold) {
        return vorta::team_pays(steps * kStepNanoseconds, threshold * kStepNanoseconds);
    }

    double threshold_;
    bool solo_;
    double call_work_ = 0.0;
};

}  // namespace vorta::persistence
