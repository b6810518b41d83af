// Protection at rest for short secrets (the calendar link's API key and private feed address).
//
// A value is sealed with libsodium's secretbox (XSalsa20-Poly1305) under a 32-byte key that
// belongs to the user: a file in the user's home, mode 0600, created on first use. The sealed
// form is kSealedPrefix followed by base64 of nonce + ciphertext, so a plain value written by
// an earlier version is told apart and read unchanged.
//
// The key file is read on every call (it is tiny); creating it is race-free between threads
// and processes (written to a temporary file, then hard-linked into place). Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/error/error.h"

namespace tandi::credentials {

inline constexpr std::string_view kSealedPrefix = "tandi-sealed:v1:";

class SealedBox {
 public:
  // keyPath empty: the current user's key file (DefaultKeyPath()), resolved on each use.
  explicit SealedBox(std::string keyPath = {});

  // ~/.config/tandi/credential.key, the home taken from the user database (not from the
  // environment). Fails when the user has no usable home folder.
  static Result<std::string> DefaultKeyPath();

  // The sealed form. An empty text stays empty: there is nothing to protect.
  Result<std::string> Seal(std::string_view plain) const;
  // The plain text of a sealed value; a value without the prefix is returned unchanged.
  // Fails when the value was sealed under another key or has been altered.
  Result<std::string> Open(std::string_view stored) const;

  static bool IsSealed(std::string_view stored) { return stored.starts_with(kSealedPrefix); }

 private:
  Result<std::string> KeyPath() const;
  std::string keyPath_;
};

}  // namespace tandi::credentials
