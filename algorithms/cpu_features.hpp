#pragma once

#include <cstdint>

namespace vorta::algorithms {

// Instruction-set extensions the processor reports, one bit each from bit 0 up.
// Bits 14 and 15 are always clear.
struct CpuFeatures {
    std::uint16_t sse3 : 1;
    std::uint16_t ssse3 : 1;
    std::uint16_t sse4_1 : 1;
    std::uint16_t sse4_2 : 1;
    std::uint16_t aes : 1;
    std::uint16_t avx : 1;
    std::uint16_t fma : 1;
    std::uint16_t bmi1 : 1;
    std::uint16_t bmi2 : 1;
    std::uint16_t avx2 : 1;
    std::uint16_t avx512f : 1;
    std::uint16_t avx512dq : 1;
    std::uint16_t avx512bw : 1;
    std::uint16_t avx512vl : 1;
    std::uint16_t unused : 2;
};
static_assert(sizeof(CpuFeatures) == 2);

// Written once while the shared library loads; nothing reads it afterwards.
extern CpuFeatures cpu_features;

// Reads CPU identification leaves 1 and 7 and stores the flags into cpu_features.
void detect_cpu_features();

}  // namespace vorta::algorithms
