/*
 * Tests the platform probe: the text helpers parse_size, trim and parse_cpu_list, the node meminfo
 * reader on scratch files, the NUMA scan against the machine's own node directory, the full system
 * snapshot, and the hybrid plan. NUMA expectations are derived from the live sysfs tree, so the
 * test adapts to machines with or without node entries.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "persistence/platform/hybrid_plan.hpp"
#include "persistence/platform/system_probe.hpp"

using namespace vorta::persistence;
namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::uint64_t>;

// hardware_concurrency may return 0 when the count is unknown; the probe is expected to report 1
// in that case.
std::uint64_t hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A scratch meminfo file, removed with the fixture.
class MeminfoFile : public ::testing::Test {
protected:
    // The process id keeps concurrent test processes from writing the same scratch file.
    fs::path path = fs::temp_directory_path() / ("probe_meminfo_" + std::to_string(::getpid()));
    std::uint64_t read(const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // reader opens the file.
        std::ofstream(path) << text;
        return read_node_mem_total(path.string());
    }
    void TearDown() override { fs::remove(path); }
};

}  // namespace

TEST(ProbeText, ParseSize) {
    // Surrounding whitespace and leading zeros are accepted, up to exactly the uint64 maximum. One
    // above that, inner spaces, signs, hex or trailing letters all give nullopt.
    EXPECT_EQ(parse_size(" 42\n"), 42u);
    EXPECT_EQ(parse_size("007"), 7u);
    EXPECT_EQ(parse_size("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    for (const char* bad : {"18446744073709551616", "99999999999999999999", "4 2", "+1", "-1", "", " \t", "1a", "0x10"})
        EXPECT_EQ(parse_size(bad), std::nullopt) << '"' << bad << '"';
    EXPECT_EQ(trim(" \t\v\f\r\n a b \n"), "a b");
    EXPECT_EQ(trim(" \n "), "");
}

TEST(ProbeText, ParseCpuList) {
    struct Case {
        const char* text;
        Ids ids;
    };
    // Results come back sorted and deduplicated. Reversed ranges, malformed tokens and empty
    // fields are skipped without rejecting the rest of the list.
    const std::vector<Case> cases{
        {"0-3,8-11", {0, 1, 2, 3, 8, 9, 10, 11}},
        {"3,1,2,2", {1, 2, 3}},
        {"5-3", {}},
        {" 7 , 2-2 ", {2, 7}},
        {"a,1", {1}},
        {"-5", {}},
        {"3-", {}},
        {"", {}},
        {"0-2,,4,", {0, 1, 2, 4}},
        {"1-2-3,6", {6}},  // split at the first dash only, not retried as a number
        {"18446744073709551614-18446744073709551615",
         {std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max()}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cpu_list(c.text), c.ids) << '"' << c.text << '"';
}

TEST_F(MeminfoFile, ReadsTheTotalInBytes) {
    EXPECT_EQ(read("MemTotal:       16384 kB\nMemFree: 10 kB\n"), 16384u * 1024);
    // The per-node form Linux writes into every node directory.
    EXPECT_EQ(read("Node 0 MemFree: 5 kB\nNode 0 MemTotal:       24682124 kB\n"), 24682124ull * 1024);
    EXPECT_EQ(read("MemTotal: 1 kB\nMemTotal: 2 kB\n"), 1024u);                        // the first total counts
    // 2^54 KiB times 1024 is 2^64, which does not fit in 64 bits, so the reader returns 0; one KiB
    // less still fits.
    EXPECT_EQ(read("MemTotal: 18014398509481984 kB\n"), 0u);                           // 2^54 KiB
    EXPECT_EQ(read("MemTotal: 18014398509481983 kB\n"), 18014398509481983ull * 1024);  // just below
    EXPECT_EQ(read("MemTotal: lots\n"), 0u);
    EXPECT_EQ(read("total MemTotal: 5 kB\n"), 0u);  // text before the label
    EXPECT_EQ(read("MemFree: 5 kB\n"), 0u);
    EXPECT_EQ(read(""), 0u);
    // A missing file also reads as 0.
    fs::remove(path);
    EXPECT_EQ(read_node_mem_total(path.string()), 0u);
}

// The machine's own node directory: each node's processors must be the ones
// its directory links as cpu<id>, its memory the total its meminfo states.
TEST(SystemProbe, NumaNodesMatchTheSysfsTree) {
    const fs::path root = "/sys/devices/system/node";
    const NumaInfo numa = probe_numa();
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        EXPECT_EQ(numa.status, ProbeStatus::UNAVAILABLE);
        EXPECT_EQ(numa.message, "numa node sysfs missing");
        EXPECT_TRUE(numa.nodes.empty());
        return;
    }
    std::set<std::uint64_t> ids;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        // Only directories named "node" followed by digits count as node entries.
        if (entry.is_directory() && name.size() > 4 && name.starts_with("node") &&
            name.find_first_not_of("0123456789", 4) == std::string::npos)
            ids.insert(std::stoull(name.substr(4)));
    }
    if (ids.empty()) {
        EXPECT_EQ(numa.status, ProbeStatus::UNAVAILABLE);
        EXPECT_EQ(numa.message, "no NUMA node entries detected");
        return;
    }
    EXPECT_EQ(numa.status, ProbeStatus::OK);
    EXPECT_EQ(numa.message, "");
    ASSERT_EQ(numa.nodes.size(), ids.size());
    auto id = ids.begin();
    for (const NumaNode& node : numa.nodes) {
        EXPECT_EQ(node.id, *id++);
        const fs::path dir = root / ("node" + std::to_string(node.id));
        EXPECT_TRUE(std::is_sorted(node.cpus.begin(), node.cpus.end()));
        EXPECT_EQ(std::adjacent_find(node.cpus.begin(), node.cpus.end()), node.cpus.end());
        for (const std::uint64_t cpu : node.cpus) EXPECT_TRUE(fs::exists(dir / ("cpu" + std::to_string(cpu)))) << cpu;
        bool links_a_cpu = false;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            links_a_cpu |= name.size() > 3 && name.starts_with("cpu") &&
                           name.find_first_not_of("0123456789", 3) == std::string::npos;
        }
        if (links_a_cpu) {
            EXPECT_FALSE(node.cpus.empty()) << "node " << node.id;
        }
        std::ifstream meminfo(dir / "meminfo");
        std::string line;
        std::uint64_t kib = 0;
        while (std::getline(meminfo, line))
            if (std::sscanf(line.c_str(), "Node %*u MemTotal: %lu kB", &kib) == 1) break;
        EXPECT_EQ(node.memory_bytes, kib * 1024);
    }
}

TEST(SystemProbe, SnapshotOfThisSystem) {
    const std::uint64_t before = now_ms();
    const SystemProbe probe = collect_system_probe();
    const std::uint64_t after = now_ms();
    EXPECT_GE(probe.timestamp_ms, before);
    EXPECT_LE(probe.timestamp_ms, after);

    EXPECT_EQ(probe.cpu.status, ProbeStatus::OK);
    // In this build both counts are expected to equal the hardware thread count and the model to
    // be unknown.
    EXPECT_EQ(probe.cpu.logical_cpus, hardware_threads());
    EXPECT_EQ(probe.cpu.physical_cpus, hardware_threads());
    EXPECT_EQ(probe.cpu.model, "unknown");
    EXPECT_EQ(probe.cpu.message, "");
    for (const MemoryInfo* m : {&probe.total_memory, &probe.available_memory}) {
        EXPECT_EQ(m->status, ProbeStatus::UNAVAILABLE);
        EXPECT_EQ(m->bytes, 0u);
        EXPECT_EQ(m->message, "memory probe not implemented on this platform");
    }
    EXPECT_EQ(probe.gpu.status, ProbeStatus::UNAVAILABLE);
    EXPECT_EQ(probe.gpu.message, "cuda runtime not compiled");
    EXPECT_TRUE(probe.gpu.devices.empty());
    EXPECT_FALSE(has_usable_gpu(probe));

    std::vector<std::string> warnings{"total_memory:memory probe not implemented on this platform",
                                      "available_memory:memory probe not implemented on this platform"};
    // The NUMA warning is expected only when the directory iteration failed.
    if (probe.numa.status == ProbeStatus::FAILED) warnings.push_back("numa:numa node sysfs iteration failed");
    EXPECT_EQ(probe.warnings, warnings);
    EXPECT_EQ(probe.numa.status, probe_numa().status);

    // has_usable_gpu needs both OK status and at least one device; either alone is not enough.
    SystemProbe with_gpu;
    with_gpu.gpu.status = ProbeStatus::OK;
    EXPECT_FALSE(has_usable_gpu(with_gpu));
    with_gpu.gpu.devices.push_back({"card", 8ull << 30});
    EXPECT_TRUE(has_usable_gpu(with_gpu));
    with_gpu.gpu.status = ProbeStatus::FAILED;
    EXPECT_FALSE(has_usable_gpu(with_gpu));
}

TEST(SystemProbe, PlansKeepEverythingOnTheProcessor) {
    // Every requested share, including negative, huge and NaN, must yield a processor-only plan
    // with tile size 512 and one thread per hardware thread.
    for (const double share : {-1.0, 0.0, 0.5, 1.0, 1e300, std::nan("")}) {
        const HybridPlan plan = plan_hybrid_split(share);
        EXPECT_EQ(plan.gpu_share, 0.0) << share;
        EXPECT_FALSE(plan.use_gpu) << share;
        EXPECT_EQ(plan.tile_size, 512u) << share;
        EXPECT_EQ(static_cast<std::uint64_t>(plan.threads), hardware_threads()) << share;
    }
}
