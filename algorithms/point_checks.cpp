/*
 * Holds input checks shared by the algorithms. They guard size products against size_t overflow
 * and check that values are finite and, for point data, within a magnitude bound that shrinks with
 * the dimension. A failure throws invalid_argument with the caller's name followed by a fixed
 * suffix. check_point_span checks shape and span length, then hands the first rows * dim values to
 * check_safe_range.
 */
#include "algorithms/point_checks.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorta::algorithms {

namespace {

std::string named_message(std::string_view name, std::string_view suffix) {
    std::string message;
    // Reserving the total length first means the two appends allocate at most once.
    message.reserve(name.size() + suffix.size());
    message.append(name);
    message.append(suffix);
    return message;
}

// Values are screened a block at a time with a branch-free test that the
// compiler vectorises; only a block that fails is walked value by value to
// find the first offender and its message. The screen compares in T against
// the largest T not above the limit, which for a value of T is the same test
// as comparing in double; NaN fails every comparison.
constexpr std::size_t kScreenBlock = 256;

template <typename T>
T largest_not_above(double limit) {
    // A double cast to float can round up past the limit; stepping one float toward zero then
    // gives the largest float at or below it. For double the cast is exact and nothing changes.
    T t = static_cast<T>(limit);
    if (static_cast<double>(t) > limit) {
        t = std::nextafter(t, T(0));
    }
    return t;
}

template <typename T>
bool block_within(const T* values, std::size_t count, T limit) {
    // The whole block is always scanned. A failing block is rescanned by the caller to tell which
    // rule failed.
    unsigned outside = 0;
    for (std::size_t i = 0; i < count; ++i) {
        outside |= std::fabs(values[i]) <= limit ? 0u : 1u;
    }
    return outside == 0;
}

}  // namespace

void throw_named_invalid_argument(std::string_view name, std::string_view suffix) {
    throw std::invalid_argument(named_message(name, suffix));
}

void throw_named_overflow(std::string_view name, std::string_view suffix) {
    throw std::overflow_error(named_message(name, suffix));
}

template <typename T>
double safe_distance_limit(std::size_t dim) {
    const double tmax = static_cast<double>(std::numeric_limits<T>::max());
    if (dim == 0) {
        return tmax;
    }
    // The bound is 0.5 * sqrt(sqrt(max) / dim). For double and dim 4: sqrt(1.8e308) is about
    // 1.34e154, divided by 4 and rooted about 5.8e76, halved about 2.9e76. With dim 0 only
    // finiteness is enforced.
    return 0.5 * std::sqrt(std::sqrt(tmax) / static_cast<double>(dim));
}

template <typename T>
void check_point_span(ValueSpan<T> span, std::size_t rows, std::size_t dim, std::string_view name) {
    // Dividing instead of multiplying tests the overflow without causing it; dim 0 skips the test
    // because the count is then 0.
    if (dim != 0 && std::numeric_limits<std::size_t>::max() / dim < rows) {
        throw_named_invalid_argument(name, " shape overflows size_t");
    }
    const std::size_t count = rows * dim;
    if (span.size < count) {
        throw_named_invalid_argument(name, " span is smaller than rows * dim");
    }
    // Only the first rows * dim values are checked; any values beyond them in the span are
    // ignored.
    check_safe_range(ValueSpan<T>{span.data, count}, dim, name);
}

template <typename T>
void check_safe_range(ValueSpan<T> values, std::size_t dim, std::string_view name) {
    const double limit = safe_distance_limit<T>(dim);
    // The limit is finite, so "not <= limit" also catches NaN and infinities.
    const T screen = largest_not_above<T>(limit);
    for (std::size_t start = 0; start < values.size; start += kScreenBlock) {
        const std::size_t count = std::min(kScreenBlock, values.size - start);
        const T* block = values.data + start;
        if (block_within(block, count, screen)) [[likely]] {
            continue;
        }
        // The first failing value decides the message. Finiteness is tested first, so NaN and
        // infinities get "must be finite" rather than the range message.
        for (std::size_t i = 0; i < count; ++i) {
            if (!std::isfinite(block[i])) {
                throw_named_invalid_argument(name, " values must be finite");
            }
            if (std::fabs(static_cast<double>(block[i])) > limit) {
                throw_named_invalid_argument(name, " values exceed safe distance range");
            }
        }
    }
}

template <typename T>
void check_all_finite(ValueSpan<T> values, std::size_t count, std::string_view name) {
    // The maximum of T passes every finite value and fails NaN and both infinities. count must not
    // exceed values.size, since it is not compared here.
    constexpr T finite_max = std::numeric_limits<T>::max();
    for (std::size_t start = 0; start < count; start += kScreenBlock) {
        const std::size_t n = std::min(kScreenBlock, count - start);
        if (!block_within(values.data + start, n, finite_max)) {
            throw_named_invalid_argument(name, " contains non-finite value");
        }
    }
}

std::size_t checked_size_product(std::size_t a, std::size_t b, std::string_view name) {
    // A zero factor returns 0 before the division, which would otherwise divide by zero.
    if (a == 0) {
        return 0;
    }
    if (std::numeric_limits<std::size_t>::max() / a < b) {
        throw_named_invalid_argument(name, " size overflows size_t");
    }
    return a * b;
}

std::size_t checked_square_size(std::size_t n, std::string_view name) { return checked_size_product(n, n, name); }

template double safe_distance_limit<float>(std::size_t);
template double safe_distance_limit<double>(std::size_t);
template void check_point_span<float>(ValueSpan<float>, std::size_t, std::size_t, std::string_view);
template void check_point_span<double>(ValueSpan<double>, std::size_t, std::size_t, std::string_view);
template void check_safe_range<float>(ValueSpan<float>, std::size_t, std::string_view);
template void check_safe_range<double>(ValueSpan<double>, std::size_t, std::string_view);
template void check_all_finite<float>(ValueSpan<float>, std::size_t, std::string_view);
template void check_all_finite<double>(ValueSpan<double>, std::size_t, std::string_view);

}  // namespace vorta::algorithms
