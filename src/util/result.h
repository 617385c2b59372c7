#pragma once
// Error values shared by every layer: an operation returns either a value or
// an Error, and best-effort operations return MaybeError (absent on success).

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quivex {

enum class ErrorKind {
    other,
    notFound,     // the path (or one of its parents) does not exist
    notSigned,    // a release document without a valid signature from a release key
    expired,      // a signed version document past the expiry its signature names
    badManifest,  // a manifest a release must not carry (it lists a name the launcher owns)
    diskFull,     // the volume (or the user's quota on it) has no room left
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::other;

    bool isNotFound() const { return kind == ErrorKind::notFound; }
    bool isNotSigned() const { return kind == ErrorKind::notSigned; }
    // The release is not one to install: unsigned, or signed but expired.
    bool isRefused() const { return kind == ErrorKind::notSigned || kind == ErrorKind::expired; }
    bool isDiskFull() const { return kind == ErrorKind::diskFull; }
};

using MaybeError = std::optional<Error>;

template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace quivex
