// A value, or the reason there is none: what the program's own steps return when they can
// fail (reading a file, parsing outside input, a command of a script, an arranging run), so
// that no caller can forget a failure and no failure travels as an exception. The compiler
// holds that promise: a result dropped without a look is a warning (an error where warnings
// are), and a caller that means to go on whatever happened says so, and why, with
// `ignoreFailure`.
//
//   Expected<Bitmap> readPNG(…);                       a reason in words, for a person
//   Expected<void> registerMainApp();                  nothing to return but success
//   Expected<int, ArrangeError> forecast(…);           a failure of the domain's own kinds
//   ignoreFailure(log.flush(), "the log is best effort");   dropped on purpose, with the reason
//
// Failures of another process that the system reports as codes stay codes (an accessibility
// error code): they are the system's own contract.
#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

namespace detail {

// A reason in words is never empty: a person reads it.
template <class E>
E reasonGiven(E error) {
    if constexpr (std::is_same_v<E, std::string>)
        if (error.empty()) return "failed";
    return error;
}

}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // A failure of a domain's own kind converts as it is; a reason in words is named with
    // failure(), since text could be mistaken for a value.
    Expected(E error)
        requires(!std::is_same_v<E, std::string>)
        : state_(std::in_place_index<1>, std::move(error)) {}
    static Expected failure(E error) { return Expected(Failed{}, detail::reasonGiven(std::move(error))); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // The failure; only when !ok().
    const E& error() const { return std::get<1>(state_); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T valueOr(T otherwise) && { return ok() ? std::move(*this).value() : std::move(otherwise); }

private:
    struct Failed {};
    Expected(Failed, E error) : state_(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, E> state_;
};

// Success with nothing to return, or the reason it failed.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(E error)
        requires(!std::is_same_v<E, std::string>)
        : error_(std::move(error)) {}
    static Expected failure(E error) {
        Expected e;
        e.error_.emplace(detail::reasonGiven(std::move(error)));
        return e;
    }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The failure; only when !ok().
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

// Drops a result on purpose: the caller goes on the same whether it succeeded or not. `why`
// is for the reader of the call, who should not have to guess what makes the failure harmless.
template <class T, class E>
void ignoreFailure(const Expected<T, E>&, const char* why) {
    (void)why;
}

}  // namespace base
