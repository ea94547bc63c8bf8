#pragma once

#include <cmath>
#include <cstddef>
#include <string_view>

#include "algorithms/value_span.hpp"

namespace vorta::algorithms {

// Throw std::invalid_argument / std::overflow_error with the message name + suffix.
[[noreturn]] void throw_named_invalid_argument(std::string_view name, std::string_view suffix);
[[noreturn]] void throw_named_overflow(std::string_view name, std::string_view suffix);

// Largest |coordinate| (as a double) for which no per-pair sum over dim values
// of type T can overflow: 0.5 * sqrt(sqrt(Tmax) / dim), Tmax for dim = 0.
template <typename T>
double safe_distance_limit(std::size_t dim);

// rows * dim must fit size_t, the span must hold rows * dim values, and those
// values must pass check_safe_range.
template <typename T>
void check_point_span(ValueSpan<T> span, std::size_t rows, std::size_t dim, std::string_view name);

// Every value finite and within safe_distance_limit<T>(dim); the first
// offending value decides the message.
template <typename T>
void check_safe_range(ValueSpan<T> values, std::size_t dim, std::string_view name);

// The first count values are finite; values.size is not consulted.
template <typename T>
void check_all_finite(ValueSpan<T> values, std::size_t count, std::string_view name);

// a * b, or std::invalid_argument name + " size overflows size_t".
std::size_t checked_size_product(std::size_t a, std::size_t b, std::string_view name);
std::size_t checked_square_size(std::size_t n, std::string_view name);

// Returns value when finite, else std::overflow_error name + " overflowed".
template <typename T>
inline T check_finite_result(T value, std::string_view name) {
    if (!std::isfinite(value)) [[unlikely]] {
        throw_named_overflow(name, " overflowed");
    }
    return value;
}

extern template double safe_distance_limit<float>(std::size_t);
extern template double safe_distance_limit<double>(std::size_t);
extern template void check_point_span<float>(ValueSpan<float>, std::size_t, std::size_t, std::string_view);
extern template void check_point_span<double>(ValueSpan<double>, std::size_t, std::size_t, std::string_view);
extern template void check_safe_range<float>(ValueSpan<float>, std::size_t, std::string_view);
extern template void check_safe_range<double>(ValueSpan<double>, std::size_t, std::string_view);
extern template void check_all_finite<float>(ValueSpan<float>, std::size_t, std::string_view);
extern template void check_all_finite<double>(ValueSpan<double>, std::size_t, std::string_view);

}  // namespace vorta::algorithms
