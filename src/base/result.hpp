// The project's error value and result alias: every fallible operation returns Result<T>.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tamri {

// An error carries the one message text that reaches the front end or the log.
struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

// A successful Result<void>.
inline Result<void> ok() { return {}; }

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}  // namespace tamri
