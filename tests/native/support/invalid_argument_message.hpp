#pragma once

#include <stdexcept>
#include <string>

// The message of the std::invalid_argument that f throws, or "no error".
template <typename F>
std::string invalid_argument_message(F&& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}
