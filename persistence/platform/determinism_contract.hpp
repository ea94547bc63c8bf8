#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorta::persistence {

enum class DeterminismLevel : std::uint8_t { NONE = 0, STANDARD = 1, BITWISE = 2, STRICT = 3 };

// A reproducibility requirement. The seed is carried, never drawn from.
struct DeterminismContract {
    DeterminismLevel level = DeterminismLevel::STANDARD;
    bool deterministic_threading = false;
    bool deterministic_random = true;
    std::array<std::uint8_t, 16> seed{};
    bool seed_provided = true;

    DeterminismContract() = default;
    explicit DeterminismContract(DeterminismLevel level_);

    // Bytes 0-7 take the value, least significant first; bytes 8-15 are zeroed.
    void set_seed(std::uint64_t value);

    // Requirements the running machine cannot meet, recomputed on every call.
    std::vector<std::string> violations() const;
    bool is_satisfied() const;
};

}  // namespace vorta::persistence
