#pragma once

#include <cstdint>

namespace vorta::persistence {

// How to split one computation between a GPU and the processor.
struct HybridPlan {
    double gpu_share = 0.0;
    bool use_gpu = false;
    std::uint64_t tile_size = 512;
    std::int32_t threads = 1;
};

// Probes the machine only when `share` is positive; without a usable GPU the
// plan keeps everything on the processor.
HybridPlan plan_hybrid_split(double share);

}  // namespace vorta::persistence
