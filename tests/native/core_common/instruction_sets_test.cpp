// The one instruction-set question the hot loops ask: a set is run only
// where the processor has it (as its own identification reports, through the
// CPU probe), and the widest set is the widest of those.

#include <gtest/gtest.h>

#include "algorithms/cpu_features.hpp"
#include "core_common/instruction_sets.hpp"

using vorta::InstructionSet;
using vorta::supports;
using vorta::algorithms::cpu_features;

TEST(InstructionSets, RunOnlyWhatTheProcessorHas) {
    EXPECT_TRUE(supports(InstructionSet::baseline));
    EXPECT_TRUE(!supports(InstructionSet::avx2) || (cpu_features.avx2 && cpu_features.fma));
    EXPECT_TRUE(!supports(InstructionSet::avx512) || cpu_features.avx512f);
}

TEST(InstructionSets, WidestIsTheWidestSupported) {
    const InstructionSet widest = vorta::widest_supported();
    EXPECT_TRUE(supports(widest));
    for (const InstructionSet set : {InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512}) {
        EXPECT_TRUE(static_cast<int>(set) <= static_cast<int>(widest) || !supports(set));
    }
}
