#pragma once

// The C++ runtime allocates a thread's exception state when the thread first
// asks about exceptions, or else at its first throw; if memory has run out by
// then, it ends the process. Asking early moves that allocation to where
// running out is an ordinary failure.

#include <exception>

namespace vorta {

inline void take_exception_state() noexcept {
    // The runtime declares the call pure: its result must be used.
    const volatile int in_flight = std::uncaught_exceptions();
    static_cast<void>(in_flight);
}

}  // namespace vorta
