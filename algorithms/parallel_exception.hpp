#pragma once

// No exception may unwind out of an OpenMP region (that terminates the
// process). Loop bodies run through guard(); the first exception is kept,
// later iterations are skipped, and rethrow() raises it after the region.

#include <atomic>
#include <exception>
#include <utility>

namespace vorta::algorithms {

class FirstException {
public:
    template <typename Body>
    void guard(Body&& body) noexcept {
        if (failed_.load(std::memory_order_relaxed)) return;
        try {
            std::forward<Body>(body)();
        } catch (...) {
            bool expected = false;
            if (failed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
                error_ = std::current_exception();
        }
    }

    bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

    // Call on the thread that ran the region, after it ended.
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

}  // namespace vorta::algorithms
