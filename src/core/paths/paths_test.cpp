/*
 * Tests ResolveAt on temporary folders: the layout and creation of the four folders, and which
 * folder is named when creation fails.
 */
#include "core/paths/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace tandi {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(PathsTest, LaysOutAndCreatesTheFourFolders) {
  TempDir dir;
  auto p = ResolveAt(dir.path());
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->dbFile, dir.path() + "/data/tandi.db");
  for (const auto& folder : {p->dataDir, p->backupDir, p->logDir, p->assetsDir}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  EXPECT_FALSE(fs::exists(p->dbFile));
  EXPECT_TRUE(ResolveAt(dir.path()));  // existing folders are fine
}

TEST(PathsTest, FileNamedBackupStopsAfterTheDataFolder) {
  TempDir dir;
  // A plain file sits where the backup folder belongs. Data is made first, then the check fails on
  // backup, so logs is never created.
  std::ofstream(dir.File("backup")) << "not a folder";
  auto p = ResolveAt(dir.path());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message.rfind("폴더 생성 실패(" + dir.path() + "/backup): ", 0), 0u)
      << p.error().message;
  EXPECT_TRUE(fs::is_directory(dir.File("data")));
  EXPECT_FALSE(fs::exists(dir.File("logs")));
}

TEST(PathsTest, ReadOnlyFolderNamesTheDataFolderFirst) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  // A read-only parent makes the first folder, data, fail. Permissions are restored before the
  // assertions so that the temporary folder can still be removed.
  chmod(dir.path().c_str(), 0555);
  auto p = ResolveAt(dir.path());
  chmod(dir.path().c_str(), 0755);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message.rfind("폴더 생성 실패(" + dir.path() + "/data): ", 0), 0u);
}

}  // namespace
}  // namespace tandi
