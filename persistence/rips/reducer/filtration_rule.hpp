#pragma once

// The rule for the filtration values of the Vietoris–Rips reducer: how its
// keys hold them, which are rounded, and which pairs it drops.

#include <cstdint>
#include <vector>

#include "persistence/rips/reducer/simplex_entry.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Filtration values as the reducer holds, orders and reports them. Below
// kExactFrom a value is held in steps of the death resolution, rounded to the
// nearest step; from there on it is held as itself. A column of dimension 1,
// or of dimension 2 on a spanning edge, is ordered and born at its exact
// value, every other column and every death at its rounded one; a finite pair
// shorter than the noise floor is dropped. Where every value rounds below the
// noise floor, rounding would tie them all: there the keys hold every value
// exactly (ExactKeyCodec). The key codecs, the cone cut (radius_below_cone),
// the column values and the pairs all follow this rule.
struct FiltrationRule {
    // The death resolution: every rounded value is a multiple of it. Keys
    // multiply by the steps per unit, which is exactly its inverse.
    static constexpr double kResolution = 1e-6;
    static constexpr double kStepsPerUnit = 1e6;
    static_assert(1.0 / kResolution == kStepsPerUnit);
    // The noise floor, the one every path shares.
    static constexpr double kNoiseFloor = short_pair_length;
    // From 2^30 (2^49.93 steps) on, the rounding of the steps keeps a rounded
    // value from rounding to itself again, so from here on a value is held as
    // itself, scaled by kExactScale: exact, above every count of steps, and
    // read back as the value itself.
    static constexpr double kExactFrom = 0x1p30;
    static constexpr double kExactScale = 0x1p20;
    // kExactFrom in steps: values held in steps lie below it.
    static constexpr double kExactFromSteps = kExactFrom * kStepsPerUnit;
    // Lengths up to which rounding stays within one step of the length and
    // maps a rounded value back to itself; the cone cut cuts nothing beyond.
    static constexpr double kLargestResolved = 2e8;

    // f in steps, plus one half: truncating it rounds f to the nearest step.
    static double steps(double f) { return f * kStepsPerUnit + 0.5; }
    // Whether f is held in steps: below kExactFrom, as its steps count.
    static bool in_steps(double f) { return steps(f) < kExactFromSteps; }
    // The nearest whole step to f, held in steps, and the value of a count of steps.
    static std::int64_t whole_steps(double f) { return static_cast<std::int64_t>(steps(f)); }
    static double of_steps(std::int64_t q) { return static_cast<double>(q) * kResolution; }

    // What a key holds of f: a non-negative double that orders like the
    // rounded values, the whole steps in steps and the scaled value above.
    // Truncation through an integer is exact below kExactFrom.
    static double held(double f) {
        const double x = steps(f);
        return x < kExactFromSteps ? static_cast<double>(static_cast<std::int64_t>(x)) : f * kExactScale;
    }
    // The rounded value that `held` holds.
    static double value_of_held(double q) {
        return q < kExactFromSteps ? q * kResolution : q * (1.0 / kExactScale);
    }
    // The value of the step after the one f rounds to, held in steps: every
    // g from there on rounds to a later step. (f is at most kExactFrom, so
    // (q + 1) * kResolution * kStepsPerUnit errs by under a quarter step.)
    static double step_above(double f) { return of_steps(whole_steps(f) + 1); }

    // f rounded: to the nearest step below kExactFrom, f itself from there on.
    static double rounded(double f) { return value_of_held(held(f)); }

    // Whether every value up to `longest` rounds below the noise floor.
    static bool all_below_noise_floor(double longest) { return rounded(longest) < kNoiseFloor; }

    // The value by which a simplex of dimension d is ordered as a column, and
    // reported as a birth, from its longest edge: exact in dimension 1 and
    // for a triangle on a spanning edge, else as the keys round it.
    template <typename KeyCodec>
    static FiltrationValue column_value(const KeyCodec& keys, std::int32_t d, FiltrationValue diameter,
                                        bool on_spanning_edge) {
        if (d == 1 || (d == 2 && on_spanning_edge)) return diameter;
        return keys.round(diameter);
    }

    // A finite pair shorter than the noise floor: most columns of a dimension
    // pair a simplex with a coface of the same value.
    static bool is_noise(const PersistencePair& p) { return is_short_pair(p); }

    // Appends a pair unless it is noise.
    static void append_pair(std::vector<PersistencePair>& pairs, double birth, double death, std::int32_t dimension) {
        const PersistencePair p(birth, death, dimension);
        if (!is_noise(p)) pairs.push_back(p);
    }
};

}  // namespace vorta::persistence
