/*
 * Copies one block with a single memcpy up to 8 MiB. Larger blocks are copied in 4 MiB pieces, one
 * per loop iteration, split statically over OpenMP threads.
 */
#include "algorithms/parallel_copy.hpp"

#include <cstdint>
#include <cstring>

namespace vorta::algorithms {

void copy_in_parallel(void* dst, const void* src, std::size_t bytes) noexcept {
    constexpr std::size_t piece = std::size_t(4) << 20;
    if (bytes <= 2 * piece) {
        if (bytes != 0) std::memcpy(dst, src, bytes);
        return;
    }
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    // Rounding up gives the remainder its own shorter piece: 9 MiB makes three pieces, the last 1
    // MiB long.
    const auto pieces = static_cast<std::int64_t>((bytes + piece - 1) / piece);
#pragma omp parallel for schedule(static)
    for (std::int64_t p = 0; p < pieces; ++p) {
        const std::size_t begin = static_cast<std::size_t>(p) * piece;
        const std::size_t length = bytes - begin < piece ? bytes - begin : piece;
        std::memcpy(d + begin, s + begin, length);
    }
}

}  // namespace vorta::algorithms
