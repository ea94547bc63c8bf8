/*
 * Chooses the narrow 64-bit key split when indices and values both fit.
 */
#include "persistence/rips/reducer/key_codecs.hpp"

#include <algorithm>
#include <cmath>

namespace vorta::persistence {

std::optional<NarrowKeyCodec> fits_narrow_keys(std::uint64_t indices, double longest) {
    // Counts the bits needed to number indices below `indices`, e.g. 5 needs bit_width(4) = 3.
    // Values 0 and 1 both need 0 bits.
    const auto bits = static_cast<std::uint32_t>(std::bit_width(std::max<std::uint64_t>(indices, 1) - 1));
    // Capping indices at 62 bits leaves at least one value bit below the clear top bit.
    if (bits > 62 || !FiltrationRule::in_steps(longest)) return std::nullopt;
    const NarrowKeyCodec codec(bits);
    // Every key's value is at most the longest edge's.
    if (!(FiltrationRule::steps(longest) < std::ldexp(1.0, 63 - static_cast<int>(codec.index_bits)))) {
        return std::nullopt;
    }
    return codec;
}

}  // namespace vorta::persistence
