#pragma once
// Failure as a value: every method of the facility returns a Result, so that
// dark, negative, non-finite or too-short input never ends the caller.
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace colorimetry {

enum class ErrorKind {
    invalid_input,  // lengths differ, non-finite or negative values, unsorted data
    too_short,      // fewer samples than the method needs
    dark,           // no light: a zero or negative sum where the method divides by it
    out_of_range,   // outside what the method defines (e.g. a CCT off the daylight locus)
    unsupported,    // a grid or interval the method does not handle
    data,           // an embedded table is broken
};

struct Error {
    ErrorKind kind;
    std::string message;
};

// Thrown only by Result::value() on a failed result (a programming error).
class BadResultAccess : public std::logic_error {
  public:
    explicit BadResultAccess(const Error& e) : std::logic_error(e.message) {}
};

template <class T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        if (!ok()) {
            throw BadResultAccess(error());
        }
        return std::get<0>(state_);
    }
    T&& value() && {
        if (!ok()) {
            throw BadResultAccess(error());
        }
        return std::get<0>(std::move(state_));
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, Error> state_;
};

inline Error make_error(ErrorKind kind, std::string message) {
    return Error{kind, std::move(message)};
}

}  // namespace colorimetry
