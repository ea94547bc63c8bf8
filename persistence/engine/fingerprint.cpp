/*
 * Builds the 32-byte fingerprints the engine records. Values are serialized to little-endian
 * bytes, then hashed by FNV-1a in four lanes that read the same bytes and differ only in their
 * start value.
 */
#include "persistence/engine/fingerprint.hpp"

#include <cstddef>

namespace vorta::persistence {

namespace {

constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
constexpr std::array<std::uint64_t, 4> lane_starts{0x14650fb0739d0383ULL, 0x100000001b3ULL, 0x6c62272e07bb0142ULL,
                                                   0x860cbd04e377cd35ULL};

}  // namespace

void append_u64_le(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Fingerprint fnv1a_fingerprint(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint64_t, 4> h = lane_starts;
    // The lanes are independent, so one pass feeds all four.
    for (const std::uint8_t b : bytes) {
        // Each lane XORs the byte in before multiplying, which is the FNV-1a order, and the
        // product wraps modulo 2^64.
        for (auto& lane : h) lane = (lane ^ b) * fnv_prime;
    }
    Fingerprint out{};
    for (std::size_t lane = 0; lane < h.size(); ++lane) {
        for (std::size_t i = 0; i < 8; ++i) out[lane * 8 + i] = static_cast<std::uint8_t>(h[lane] >> (8 * i));
    }
    return out;
}

}  // namespace vorta::persistence
