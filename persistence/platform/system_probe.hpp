#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorta::persistence {

enum class ProbeStatus : std::uint32_t { OK = 0, UNAVAILABLE = 1, FAILED = 2 };

struct CpuInfo {
    ProbeStatus status = ProbeStatus::UNAVAILABLE;
    std::uint64_t logical_cpus = 0;
    std::uint64_t physical_cpus = 0;
    std::string model;
    std::string message;
};

struct MemoryInfo {
    ProbeStatus status = ProbeStatus::UNAVAILABLE;
    std::uint64_t bytes = 0;
    std::string message;
};

struct NumaNode {
    std::uint64_t id = 0;
    std::vector<std::uint64_t> cpus;  // ascending, no repeats
    std::uint64_t memory_bytes = 0;   // 0 when unknown
};

struct NumaInfo {
    ProbeStatus status = ProbeStatus::UNAVAILABLE;
    std::vector<NumaNode> nodes;  // ascending by id
    std::string message;
};

struct GpuDevice {
    std::string name;
    std::uint64_t memory_bytes = 0;
};

struct GpuInfo {
    ProbeStatus status = ProbeStatus::UNAVAILABLE;
    std::vector<GpuDevice> devices;
    std::string message;
};

// A snapshot of the machine for planning work. Sections that could not be probed
// say so in their status and message, and in `warnings`.
struct SystemProbe {
    std::uint64_t timestamp_ms = 0;  // wall clock, milliseconds since 1970-01-01 UTC
    CpuInfo cpu;
    MemoryInfo total_memory;
    MemoryInfo available_memory;
    NumaInfo numa;
    GpuInfo gpu;
    std::vector<std::string> warnings;
};

SystemProbe collect_system_probe();

// True when the GPU section is OK and lists a device.
bool has_usable_gpu(const SystemProbe& probe);

CpuInfo probe_cpu();
MemoryInfo probe_memory();
// Nodes of the Linux sysfs node directory with their processors and memory.
NumaInfo probe_numa();

// Total memory in bytes stated by one node's meminfo file; 0 when the file
// cannot be opened or states no usable total.
std::uint64_t read_node_mem_total(const std::string& path);

// Processor ids of a list such as "0-3,8": ascending, no repeats.
std::vector<std::uint64_t> parse_cpu_list(std::string_view text);

// A decimal unsigned 64-bit number, surrounding whitespace allowed.
std::optional<std::uint64_t> parse_size(std::string_view text);

// Without leading and trailing whitespace.
std::string trim(std::string_view text);

}  // namespace vorta::persistence
