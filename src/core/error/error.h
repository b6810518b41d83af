// Error values. Every fallible operation returns Result<T>; nothing throws across a service method.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tandi {

// An error carries the text the user (or the log) will see. Wrapping an error with a
// prefix ("행사 추가 실패: ") keeps the cause's text at its end.
struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// prefix + cause text, as in "DB 열기 실패: unable to open database file".
inline std::unexpected<Error> Wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.message;
  return std::unexpected(Error{std::move(text)});
}

inline Status Ok() { return {}; }

}  // namespace tandi
