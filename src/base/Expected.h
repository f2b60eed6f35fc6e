// A value read or made from outside input, or the reason there is none: what the file and
// parsing helpers return instead of throwing, so that no caller can forget a failure.
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace base {

template <class T>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    // A failure; the reason is a few words for a person, never empty.
    static Expected failure(std::string reason) {
        Expected e;
        e.error_ = reason.empty() ? "failed" : std::move(reason);
        return e;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T valueOr(T otherwise) && { return value_ ? std::move(*value_) : std::move(otherwise); }

private:
    Expected() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace base
