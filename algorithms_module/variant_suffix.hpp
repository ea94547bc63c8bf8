#pragma once

// The last letter of a variant's main class name: F for float32, D for float64.

namespace vorta::algorithms_module {

template <typename T>
constexpr const char* variant_suffix();
template <>
constexpr const char* variant_suffix<float>() {
    return "F";
}
template <>
constexpr const char* variant_suffix<double>() {
    return "D";
}

}  // namespace vorta::algorithms_module
