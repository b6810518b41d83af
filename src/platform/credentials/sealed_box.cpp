/*
 * Encrypts and decrypts credential strings with libsodium secretbox under one per-user key file.
 * Seal and Open each resolve the key path and load the key through LoadOrCreateKey, which reads
 * the file or, when it is absent, creates it by linking a finished temporary file. The key is held
 * in a KeyHolder that zeroes it when it leaves scope. Sealed text is the prefix followed by base64
 * of nonce, MAC and ciphertext; Open returns text without the prefix unchanged.
 */
#include "platform/credentials/sealed_box.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tandi::credentials {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

Status InitSodium() {
  if (sodium_init() < 0) return Fail("암호화 라이브러리를 초기화할 수 없습니다.");
  return Ok();
}

std::string ErrnoText(int err) { return std::strerror(err); }

Status ReadKeyFile(const std::string& path, Key& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoText(errno));
  // One spare byte tells an overlong file from a 32-byte one: reading KEYBYTES+1 bytes fails the
  // exact-size check, just as a short file does.
  unsigned char buf[crypto_secretbox_KEYBYTES + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bool ok = got == key.size();
  if (ok) std::memcpy(key.data(), buf, key.size());
  sodium_memzero(buf, sizeof buf);
  if (!ok) return Fail("자격 증명 키 파일이 손상되었습니다.");
  return Ok();
}

// Writes a fresh key to a private temporary file and links it into place, so that a reader
// never sees a half-written key and two creators agree on one key (the loser reads the winner's).
Status CreateKeyFile(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  // create_directories returns true only when it made a directory, so an existing folder keeps its
  // mode.
  if (std::filesystem::create_directories(parent, ec)) {
    ::chmod(parent.c_str(), 0700);
  } else if (ec) {
    return Fail("자격 증명 키 폴더를 만들 수 없습니다: " + ec.message());
  }

  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) return Fail("자격 증명 키 파일을 만들 수 없습니다: " + ErrnoText(errno));
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  bool written = ::fchmod(fd, 0600) == 0 &&
                 ::write(fd, fresh.key.data(), fresh.key.size()) ==
                     static_cast<ssize_t>(fresh.key.size()) &&
                 ::fsync(fd) == 0;
  // errno is saved here because close may overwrite it.
  int writeErr = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return Fail("자격 증명 키 파일을 쓸 수 없습니다: " + ErrnoText(writeErr));
  }
  // link fails with EEXIST when another creator won the race, and that counts as success. The
  // temporary name is removed either way, so the caller rereads whichever key is in place.
  int linked = ::link(tmp.c_str(), path.c_str());
  int linkErr = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && linkErr != EEXIST) {
    return Fail("자격 증명 키 파일을 만들 수 없습니다: " + ErrnoText(linkErr));
  }
  return Ok();
}

Status LoadOrCreateKey(const std::string& path, Key& key) {
  if (auto st = InitSodium(); !st) return st;
  auto read = ReadKeyFile(path, key);
  if (read) return Ok();
  // A file that exists but could not be read, or an access error other than ENOENT, leads to one
  // more read instead of a new key, so this function never replaces an unreadable or damaged key
  // file.
  if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) {
    // Another thread or process may have linked the key into place since the first read.
    if (auto again = ReadKeyFile(path, key); again) return Ok();
    return Wrap("자격 증명 키를 읽을 수 없습니다: ", read.error());
  }
  if (auto st = CreateKeyFile(path); !st) return st;
  if (auto again = ReadKeyFile(path, key); !again) {
    return Wrap("자격 증명 키를 읽을 수 없습니다: ", again.error());
  }
  return Ok();
}

}  // namespace

SealedBox::SealedBox(std::string keyPath) : keyPath_(std::move(keyPath)) {}

Result<std::string> SealedBox::DefaultKeyPath() {
  // A home folder that is missing or not absolute fails, rather than producing a relative key
  // path.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return Fail("사용자 홈 폴더를 찾을 수 없습니다.");
  }
  return (std::filesystem::path(found->pw_dir) / ".config" / "tandi" / "credential.key").string();
}

Result<std::string> SealedBox::KeyPath() const {
  // An empty keyPath_ means the default path, which is looked up again on every call.
  if (!keyPath_.empty()) return keyPath_;
  return DefaultKeyPath();
}

Result<std::string> SealedBox::Seal(std::string_view plain) const {
  // Empty input gives an empty string with no prefix and needs no key.
  if (plain.empty()) return std::string();
  auto path = KeyPath();
  if (!path) return std::unexpected(path.error());
  KeyHolder holder;
  if (auto st = LoadOrCreateKey(*path, holder.key); !st) return std::unexpected(st.error());

  // A 24-byte nonce comes first, then crypto_secretbox_easy writes the 16-byte MAC and the
  // ciphertext after it; a 5-byte value makes a 45-byte box.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 plain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        holder.key.data());

  // The encoded length counts a terminating NUL, so the string is cut back to its text length; the
  // 45-byte box gives 60 characters.
  std::string encoded(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(std::strlen(encoded.c_str()));
  return std::string(kSealedPrefix) + encoded;
}

Result<std::string> SealedBox::Open(std::string_view stored) const {
  if (!IsSealed(stored)) return std::string(stored);
  auto path = KeyPath();
  if (!path) return std::unexpected(path.error());
  KeyHolder holder;
  if (auto st = LoadOrCreateKey(*path, holder.key); !st) return std::unexpected(st.error());

  std::string_view b64 = stored.substr(kSealedPrefix.size());
  std::vector<unsigned char> box(b64.size());
  size_t boxLen = 0;
  // Decoded data is never longer than its base64 text, so b64.size() bytes are enough. Anything
  // shorter than nonce plus MAC cannot be a box.
  if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &boxLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return Fail("저장된 자격 증명이 손상되었습니다.");
  }
  size_t cipherLen = boxLen - crypto_secretbox_NONCEBYTES;
  std::string plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
  // A changed key and altered bytes both fail the MAC check, so the error cannot tell them apart.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 box.data() + crypto_secretbox_NONCEBYTES, cipherLen, box.data(),
                                 holder.key.data()) != 0) {
    return Fail("저장된 자격 증명을 풀 수 없습니다 (키가 바뀌었거나 값이 손상되었습니다).");
  }
  return plain;
}

}  // namespace tandi::credentials
