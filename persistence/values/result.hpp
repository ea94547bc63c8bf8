/*
 * Result holds either a value or an error code with a message. The value sits in an anonymous
 * union, so an error result constructs no T, and has_value_ tells the destructor whether to
 * destroy it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vorta::persistence {

namespace ErrorCode {
inline constexpr std::int32_t SUCCESS = 0;
inline constexpr std::int32_t COMPUTATION_FAILED = 0x600;
inline constexpr std::int32_t INVALID_INPUT = 0x604;
}  // namespace ErrorCode

struct ErrorInfo {
    std::int32_t code = 0;
    std::string message;
};

// Value-or-error record of the pipeline entry points. Success is decided by the
// code alone; has_value only says whether the value is constructed.
template <typename T>
class Result {
public:
    Result(std::int32_t code, std::string_view message) : has_value_(false), code_(code), message_(message) {}

    Result(T value) : has_value_(true), code_(ErrorCode::SUCCESS) {  // NOLINT: implicit on purpose
        std::construct_at(&value_, std::move(value));
    }

    // The source keeps its constructed value, now moved from, and destroys it itself; only its
    // message is cleared.
    Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        : has_value_(false), code_(other.code_), message_(std::move(other.message_)) {
        other.message_.clear();
        if (other.has_value_) {
            std::construct_at(&value_, std::move(other.value_));
            has_value_ = true;
        }
    }

    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    ~Result() {
        if (has_value_) std::destroy_at(&value_);
    }

    bool ok() const { return code_ == ErrorCode::SUCCESS; }
    bool has_value() const { return has_value_; }
    std::int32_t code() const { return code_; }
    const std::string& message() const { return message_; }

    T& value() {
        check();
        return value_;
    }
    const T& value() const {
        check();
        return value_;
    }

    ErrorInfo error() const {
        // An empty message is replaced by the code in decimal, so INVALID_INPUT (0x604) reads
        // "1540".
        if (message_.empty()) return {code_, std::to_string(static_cast<std::uint32_t>(code_))};
        return {code_, message_};
    }

private:
    void check() const {
        // Only the code is checked, so an error result throws on value() whether or not a value
        // exists.
        if (code_ != ErrorCode::SUCCESS) throw std::runtime_error("Attempted to access value from error result");
    }

    union {
        T value_;
    };
    bool has_value_;
    std::int32_t code_;
    std::string message_;
};

}  // namespace vorta::persistence
