/*
 * Tests SealedBox against key files in temporary folders. First use creates a private 32-byte key,
 * and the sealed text hides the secret yet opens in another box on the same file. Plain and empty
 * values pass through unchanged, while a foreign key, altered text or a damaged key file makes
 * Open fail. Concurrent first uses end up on one key, and the default path lies under the user's
 * home.
 */
#include "platform/credentials/sealed_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace tandi::credentials {
namespace {

// Reads the file as raw bytes so the damaged-key check can compare exact contents; a missing file
// gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SealedBox, SealsUnderAPrivateKeyFileCreatedOnFirstUse) {
  tandi::testing::TempDir dir;
  const std::string keyPath = dir.File("config/tandi/credential.key");
  SealedBox box(keyPath);

  const std::string secret = "https://calendar.example/ical/private-abc123/basic.ics";
  auto sealed = box.Seal(secret);
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_TRUE(SealedBox::IsSealed(*sealed));
  // The substring search shows that the sealed form does not carry the plain text.
  EXPECT_EQ(sealed->find("private-abc123"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat(keyPath.c_str(), &st), 0);
  // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // Another box on the same key file (a later start) opens it; each sealing is fresh.
  SealedBox later(keyPath);
  auto opened = later.Open(*sealed);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, secret);
  // Sealing the same text again must give a different result, which shows that each sealing draws
  // a fresh nonce.
  EXPECT_NE(*later.Seal(secret), *sealed);
}

TEST(SealedBox, PassesPlainValuesAndEmptyTextThrough) {
  tandi::testing::TempDir dir;
  SealedBox box(dir.File("k/credential.key"));
  // The Korean value checks that non-ASCII plain text comes back byte for byte.
  for (std::string plain : {"", "AIzaSyPlainKeyStoredEarlier", "webcal://x", "한글 값"}) {
    auto opened = box.Open(plain);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);
  }
  EXPECT_EQ(*box.Seal(""), "");
}

TEST(SealedBox, RefusesValuesSealedElsewhereOrAltered) {
  tandi::testing::TempDir dir;
  SealedBox mine(dir.File("a/credential.key"));
  SealedBox other(dir.File("b/credential.key"));
  auto sealed = mine.Seal("secret-key");
  ASSERT_TRUE(sealed);

  EXPECT_FALSE(other.Open(*sealed));
  std::string altered = *sealed;
  // Flips one character near the end between 'A' and 'B', so the text is still base64 but its
  // authentication must fail.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(mine.Open(altered));
  // "!!!" is not base64 and the bare prefix carries no nonce at all; both must fail rather than
  // pass through as plain text.
  EXPECT_FALSE(mine.Open(std::string(kSealedPrefix) + "!!!"));
  EXPECT_FALSE(mine.Open(std::string(kSealedPrefix)));

  // A damaged key file is reported, never silently replaced.
  std::ofstream(dir.File("a/credential.key"), std::ios::trunc) << "short";
  auto r = mine.Open(*sealed);
  ASSERT_FALSE(r);
  EXPECT_EQ(ReadFile(dir.File("a/credential.key")), "short");
}

TEST(SealedBox, ConcurrentFirstUsesAgreeOnOneKey) {
  tandi::testing::TempDir dir;
  const std::string keyPath = dir.File("credential.key");
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread seals with its own box on the same, not yet existing, key file; a failed seal
      // leaves its slot empty, and that slot then opens to "" and fails the value check.
      auto s = SealedBox(keyPath).Seal("value");
      if (s) sealed[i] = *s;
    });
  }
  for (auto& t : threads) t.join();
  SealedBox box(keyPath);
  for (const auto& s : sealed) {
    auto opened = box.Open(s);
    ASSERT_TRUE(opened) << "a thread sealed under a key that did not survive";
    EXPECT_EQ(*opened, "value");
  }
}

// Uses the real user's home folder, so the test needs a usable home entry in the user database.
TEST(SealedBox, DefaultKeyFileLivesInTheUsersHome) {
  auto path = SealedBox::DefaultKeyPath();
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_TRUE(path->ends_with("/.config/tandi/credential.key")) << *path;
}

}  // namespace
}  // namespace tandi::credentials
