#pragma once

// No exception may unwind out of an OpenMP region (that terminates the
// process). Loop bodies run through guard(), or ask failed() and catch into
// capture(); the first exception is kept, later iterations see failed() and
// skip their work, and the thread that opened the region calls rethrow() once
// the region has ended.

#include <atomic>
#include <exception>
#include <utility>

#include "core_common/exception_state.hpp"

namespace vorta {

class FirstException {
public:
    template <typename Body>
    void guard(Body&& body) noexcept {
        if (failed()) return;
        try {
            std::forward<Body>(body)();
        } catch (...) {
            capture();
        }
    }

    // Call from a catch block.
    void capture() noexcept {
        bool expected = false;
        if (failed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            error_ = std::current_exception();
    }

    // Every thread of a region asks this before its work, so it also takes
    // the thread's exception state (exception_state.hpp).
    bool failed() const noexcept {
        take_exception_state();
        return failed_.load(std::memory_order_relaxed);
    }

    // Call on the thread that ran the region, after it ended.
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

}  // namespace vorta
