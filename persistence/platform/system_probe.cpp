/*
 * Gathers a snapshot of the machine for planning: processor count, memory, NUMA nodes from Linux
 * sysfs, and a GPU section. collect_system_probe runs each probe in turn and turns unhealthy
 * sections into prefixed warnings. The parsing helpers (trim, parse_size, parse_cpu_list,
 * read_node_mem_total) read the sysfs text. They treat malformed text as absent rather than as an
 * error.
 */
#include "persistence/platform/system_probe.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <thread>

namespace vorta::persistence {

namespace {

namespace fs = std::filesystem;

constexpr const char* numa_root = "/sys/devices/system/node";
constexpr const char* memory_message = "memory probe not implemented on this platform";
constexpr std::string_view mem_total_label = "MemTotal:";

std::uint64_t hardware_threads() {
    const unsigned reported = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when unknown; at least one thread is always assumed.
    return reported == 0 ? 1 : reported;
}

// The first whitespace-separated field after the label, in KiB.
std::uint64_t kibibytes_to_bytes(std::string_view field) {
    const auto kib = parse_size(field);
    // Any value below 2^54 times 1024 stays below 2^64. Larger or unparsable fields give 0, the
    // same as unknown.
    if (!kib || *kib >= (std::uint64_t{1} << 54)) return 0;
    return *kib * 1024;
}

// Milliseconds of the system clock: 100-nanosecond ticks divided by 10000.
std::uint64_t now_ms() {
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto since_epoch = std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch());
    // Ten thousand ticks of 100 ns make one millisecond.
    return static_cast<std::uint64_t>(since_epoch.count() / 10000);
}

}  // namespace

std::string trim(std::string_view text) {
    // The C library's whitespace in the default locale.
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    // All-whitespace or empty text gives an empty string.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    const std::string digits = trim(text);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Rejects a digit that would overflow: "18446744073709551615" parses, and
        // "18446744073709551616" fails at its last digit. Signs and other non-digits also fail.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::uint64_t> parse_cpu_list(std::string_view text) {
    std::vector<std::uint64_t> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        // With no further comma the piece runs to the end, and start then passes the size, ending
        // the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t dash = piece.find('-');
        if (dash == std::string_view::npos) {
            // Empty or malformed single ids, as in "1,,x", are skipped.
            if (const auto id = parse_size(piece)) ids.push_back(*id);
            continue;
        }
        const auto low = parse_size(piece.substr(0, dash));
        const auto high = parse_size(piece.substr(dash + 1));
        // A reversed range such as "5-2" or a half-parsed one is dropped whole.
        if (!low || !high || *low > *high) continue;
        // Stepping with a test at the top end keeps a range ending at the
        // largest value from wrapping round.
        for (std::uint64_t id = *low;; ++id) {
            ids.push_back(id);
            if (id == *high) break;
        }
    }
    std::sort(ids.begin(), ids.end());
    // Sorting and removing repeats turns "3,0-3" into 0,1,2,3.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::uint64_t read_node_mem_total(const std::string& path) {
    std::ifstream in(path);
    if (!in) return 0;
    std::string line;
    while (std::getline(in, line)) {
        // Skips lines too short to hold the label and a value.
        if (line.size() <= 8) continue;
        std::istringstream words(line);
        std::string first, second, third, fourth;
        words >> first >> second >> third >> fourth;
        // Bare "MemTotal: N kB", or the per-node form "Node 0 MemTotal: N kB"
        // that Linux writes into each node directory.
        if (line.starts_with(mem_total_label)) return kibibytes_to_bytes(second);
        // Example: "Node 0 MemTotal: 16384 kB" gives 16384 * 1024 = 16777216 bytes. The first
        // matching line wins.
        if (first == "Node" && parse_size(second) && third == mem_total_label) return kibibytes_to_bytes(fourth);
    }
    return 0;
}

CpuInfo probe_cpu() {
    CpuInfo cpu;
    cpu.status = ProbeStatus::OK;
    cpu.logical_cpus = hardware_threads();
    // Physical processors are not told apart here; they are set equal to the logical count.
    cpu.physical_cpus = cpu.logical_cpus;
    cpu.model = "unknown";
    return cpu;
}

MemoryInfo probe_memory() {
    MemoryInfo memory;
    // Reports no figure on every platform, so collect_system_probe always adds both memory
    // warnings.
    memory.status = ProbeStatus::UNAVAILABLE;
    memory.message = memory_message;
    return memory;
}

NumaInfo probe_numa() {
    NumaInfo numa;
    std::error_code ec;
    const fs::path root(numa_root);
    // A missing directory means no NUMA information rather than a failure.
    if (!fs::exists(root, ec) || ec) {
        numa.status = ProbeStatus::UNAVAILABLE;
        numa.message = "numa node sysfs missing";
        return numa;
    }
    fs::directory_iterator it(root, ec);
    if (ec) {
        numa.status = ProbeStatus::FAILED;
        numa.message = "numa node sysfs iteration failed";
        return numa;
    }
    bool iteration_failed = false;
    for (const fs::directory_iterator end; it != end;) {
        std::error_code entry_ec;
        const bool directory = it->is_directory(entry_ec);  // follows symbolic links
        const std::string name = it->path().filename().string();
        // Only entries of the form nodeN with a decimal N count; "node" alone and names like
        // "nodeX" are skipped.
        if (directory && !entry_ec && name.size() > 4 && name.starts_with("node")) {
            if (const auto id = parse_size(std::string_view(name).substr(4))) {
                NumaNode node;
                node.id = *id;
                std::ifstream cpulist(it->path() / "cpulist");
                std::string line;
                // Only the first line of cpulist is read; a missing file leaves the node with no
                // processors.
                if (cpulist && std::getline(cpulist, line)) node.cpus = parse_cpu_list(line);
                node.memory_bytes = read_node_mem_total((it->path() / "meminfo").string());
                numa.nodes.push_back(std::move(node));
            }
        }
        it.increment(ec);
        // A failure partway keeps the nodes read so far, and the status is still OK if there are
        // any.
        if (ec) {
            iteration_failed = true;
            break;
        }
    }
    // With no nodes, FAILED is kept for a broken iteration and UNAVAILABLE for a plain absence.
    if (numa.nodes.empty()) {
        numa.status = iteration_failed ? ProbeStatus::FAILED : ProbeStatus::UNAVAILABLE;
        numa.message = iteration_failed ? "numa node sysfs iteration failed" : "no NUMA node entries detected";
        return numa;
    }
    // Directory order is unspecified, so the nodes are sorted by id.
    std::stable_sort(numa.nodes.begin(), numa.nodes.end(),
                     [](const NumaNode& a, const NumaNode& b) { return a.id < b.id; });
    numa.status = ProbeStatus::OK;
    return numa;
}

bool has_usable_gpu(const SystemProbe& probe) {
    return probe.gpu.status == ProbeStatus::OK && !probe.gpu.devices.empty();
}

SystemProbe collect_system_probe() {
    SystemProbe probe;
    probe.timestamp_ms = now_ms();
    probe.cpu = probe_cpu();
    probe.total_memory = probe_memory();
    probe.available_memory = probe_memory();
    probe.numa = probe_numa();
    probe.gpu.status = ProbeStatus::UNAVAILABLE;
    probe.gpu.message = "cuda runtime not compiled";

    // Processor and memory sections warn on any non-OK status.
    if (probe.cpu.status != ProbeStatus::OK) probe.warnings.push_back("cpu:" + probe.cpu.message);
    if (probe.total_memory.status != ProbeStatus::OK)
        probe.warnings.push_back("total_memory:" + probe.total_memory.message);
    if (probe.available_memory.status != ProbeStatus::OK)
        probe.warnings.push_back("available_memory:" + probe.available_memory.message);
    // NUMA and GPU sections warn only on FAILED, since UNAVAILABLE is an expected state for them.
    if (probe.numa.status == ProbeStatus::FAILED) probe.warnings.push_back("numa:" + probe.numa.message);
    if (probe.gpu.status == ProbeStatus::FAILED) probe.warnings.push_back("gpu:" + probe.gpu.message);
    return probe;
}

}  // namespace vorta::persistence
