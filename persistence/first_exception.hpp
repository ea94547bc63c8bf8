#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace vorta::persistence {

// Carries the first exception thrown inside an OpenMP region out of it: a
// worker catches into `capture`, later workers see `failed` and stop early, and
// the thread that opened the region calls `rethrow` once the region has ended.
class FirstException {
public:
    void capture() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
    }

    bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

    void rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
};

}  // namespace vorta::persistence
