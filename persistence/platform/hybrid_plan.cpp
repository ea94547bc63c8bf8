/*
 * Splits one computation between a GPU and the processor from a machine probe. Thread count and
 * tile size are always filled, and the GPU fields are set only for a positive share with a usable
 * device.
 */
#include "persistence/platform/hybrid_plan.hpp"

#include <algorithm>
#include <thread>

#include "persistence/platform/system_probe.hpp"
#include "persistence/rips/engine_only_paths/parallel_distance_matrix.hpp"

namespace vorta::persistence {

HybridPlan plan_hybrid_split(double share) {
    HybridPlan plan;
    plan.tile_size = default_distance_tile();
    const unsigned threads = std::thread::hardware_concurrency();
    // A report of 0 becomes 1, and the clamp keeps the count within int32.
    plan.threads = static_cast<std::int32_t>(std::clamp<unsigned>(threads, 1, 2147483647u));
    // A NaN share also fails this test and returns the processor-only plan.
    if (!(share > 0.0)) return plan;
    try {
        const SystemProbe probe = collect_system_probe();
        if (!has_usable_gpu(probe)) return plan;
        constexpr double gib = 1073741824.0;
        const double gpu = static_cast<double>(probe.gpu.devices.front().memory_bytes) / gib;
        if (probe.total_memory.status == ProbeStatus::OK) {
            const double total = static_cast<double>(probe.total_memory.bytes) / gib;
            // Example: 8 GiB of GPU and 24 GiB total give 8 / (24 + 8) = 0.25.
            plan.gpu_share = total > 0.0 ? gpu / (total + gpu) : 0.5;
        } else {
            plan.gpu_share = 0.5;
        }
        // Needs more than 2 GiB on the first listed device.
        plan.use_gpu = gpu > 2.0;
    } catch (...) {
        plan.gpu_share = 0.0;
        plan.use_gpu = false;
    }
    return plan;
}

}  // namespace vorta::persistence
