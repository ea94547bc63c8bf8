#pragma once

// The instruction sets that hot loops carry variants for, and whether this
// processor (and its operating system, which must save their registers) runs
// them. A variant is chosen once per process; every variant of a loop that
// decides a result gives the same bits.

namespace vorta {

enum class InstructionSet { baseline, avx2, avx512 };

inline bool supports(InstructionSet set) {
    __builtin_cpu_init();
    switch (set) {
        case InstructionSet::baseline:
            return true;
        case InstructionSet::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case InstructionSet::avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

// The widest set this processor runs, asked once per process.
inline InstructionSet widest_supported() {
    static const InstructionSet widest = supports(InstructionSet::avx512) ? InstructionSet::avx512
                                         : supports(InstructionSet::avx2) ? InstructionSet::avx2
                                                                          : InstructionSet::baseline;
    return widest;
}

}  // namespace vorta
