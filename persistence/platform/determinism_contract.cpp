/*
 * Checks a reproducibility requirement against the running machine. The level decides threading in
 * the constructor, set_seed fills the seed, and violations lists each unmet requirement, which
 * is_satisfied reduces to a yes or no.
 */
#include "persistence/platform/determinism_contract.hpp"

#include <thread>

namespace vorta::persistence {

namespace {

// Compares the underlying values, so BITWISE (2) and STRICT (3) pass while NONE and STANDARD do
// not.
bool at_least_bitwise(DeterminismLevel level) {
    return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(DeterminismLevel::BITWISE);
}

bool several_hardware_threads() { return std::thread::hardware_concurrency() > 1; }

}  // namespace

DeterminismContract::DeterminismContract(DeterminismLevel level_) : level(level_) {
    if (!seed_provided) {
        seed.fill(0);
        seed_provided = true;
    }
    // Only BITWISE forces deterministic threading; STRICT leaves the flag as it was.
    if (level == DeterminismLevel::BITWISE) deterministic_threading = true;
}

void DeterminismContract::set_seed(std::uint64_t value) {
    seed.fill(0);
    // For example 0x0102 gives seed[0] = 0x02, seed[1] = 0x01 and zeros after.
    for (std::size_t i = 0; i < 8; ++i) seed[i] = static_cast<std::uint8_t>(value >> (8 * i));
    seed_provided = true;
}

std::vector<std::string> DeterminismContract::violations() const {
    std::vector<std::string> out;
    // The thread count is asked afresh for each item: it follows the machine.
    if (deterministic_threading && several_hardware_threads())
        out.emplace_back("Deterministic threading required but not supported");
    if (at_least_bitwise(level) && several_hardware_threads())
        out.emplace_back("Bitwise reproducibility required but not supported");
    if (deterministic_random && !seed_provided) out.emplace_back("Deterministic random required but no seed provided");
    // Added at every level from BITWISE up, so is_satisfied is false there on any machine.
    if (at_least_bitwise(level)) out.emplace_back("Strict determinism requires careful floating-point handling");
    return out;
}

bool DeterminismContract::is_satisfied() const { return violations().empty(); }

}  // namespace vorta::persistence
