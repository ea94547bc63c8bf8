#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace vorta::test {

// Exact bit equality (distinguishes -0 from +0 and compares NaN payloads).
template <typename T>
bool same_bits(T x, T y) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    U ux;
    U uy;
    std::memcpy(&ux, &x, sizeof(T));
    std::memcpy(&uy, &y, sizeof(T));
    return ux == uy;
}

template <typename T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_bits(x[i], y[i])) return false;
    }
    return true;
}

// Values spread over several magnitudes and both signs, so that rounding in T
// differs from rounding in a wider type and the order of additions matters.
template <typename T>
std::vector<T> random_values(std::size_t n, std::uint32_t seed, T scale = T(1)) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-12, 12);
    std::vector<T> v(n);
    for (auto& x : v) {
        x = static_cast<T>(std::ldexp(mant(gen), expo(gen))) * scale;
    }
    return v;
}

// random_values with NaN, infinities, signed zeros and a subnormal mixed in.
template <typename T>
std::vector<T> random_values_with_specials(std::size_t n, std::uint32_t seed) {
    auto v = random_values<T>(n, seed);
    const T specials[] = {std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::infinity(),
                          -std::numeric_limits<T>::infinity(),
                          T(0),
                          -T(0),
                          std::numeric_limits<T>::denorm_min()};
    for (std::size_t i = 0; i < n; i += 7) {
        v[i] = specials[(i / 7 + seed) % 6];
    }
    return v;
}

// The message of the Exception that f throws, or a marker when it throws none
// or another type.
template <typename Exception, typename F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

}  // namespace vorta::test
