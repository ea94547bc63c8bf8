#include "algorithms/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vorta::algorithms {

CpuFeatures cpu_features{};

namespace {

unsigned bit(unsigned reg, unsigned index) { return (reg >> index) & 1u; }

}  // namespace

void detect_cpu_features() {
    unsigned ecx1 = 0, ebx7 = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The processor's own feature bits: neither the highest leaf nor the
    // operating system's register-state support is asked for first.
    __cpuid_count(1, 0, a, b, c, d);
    ecx1 = c;
    __cpuid_count(7, 0, a, b, c, d);
    ebx7 = b;
#endif
    CpuFeatures f{};
    f.sse3 = bit(ecx1, 0);
    f.ssse3 = bit(ecx1, 9);
    f.sse4_1 = bit(ecx1, 19);
    f.sse4_2 = bit(ecx1, 20);
    f.aes = bit(ecx1, 25);
    f.avx = bit(ecx1, 28);
    f.fma = bit(ecx1, 12);
    f.bmi1 = bit(ebx7, 3);
    f.bmi2 = bit(ebx7, 8);
    f.avx2 = bit(ebx7, 5);
    f.avx512f = bit(ebx7, 16);
    f.avx512dq = bit(ebx7, 17);
    f.avx512bw = bit(ebx7, 30);
    f.avx512vl = bit(ebx7, 31);
    cpu_features = f;
}

namespace {

// Runs while the shared library is loaded, before the module's entry point.
[[maybe_unused]] const bool cpu_features_detected = (detect_cpu_features(), true);

}  // namespace

}  // namespace vorta::algorithms
