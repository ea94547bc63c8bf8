#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vorta::persistence {

// Four 64-bit lanes, lane 0 first, each stored least significant byte first.
using Fingerprint = std::array<std::uint8_t, 32>;

// Appends the 8 bytes of `value`, least significant first.
void append_u64_le(std::vector<std::uint8_t>& bytes, std::uint64_t value);

// FNV-1a over `bytes` in four lanes that differ only in their start value. An
// empty string gives the four start values.
Fingerprint fnv1a_fingerprint(const std::vector<std::uint8_t>& bytes);

}  // namespace vorta::persistence
