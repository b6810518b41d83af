/*
 * Tests for the backup Service and BackupModule. The fixture wires the service to a fixed clock at
 * 2025-03-01 09:30:00, so every backup name it makes is predictable, and it creates a `note` table
 * whose row count shows what a copy holds. Helpers plant files with chosen modification times, set
 * or clear the `backup_keep` setting and list the backup folder sorted by name. Each copy is then
 * opened read-only with the raw SQLite API, outside the service's own connection, to check its
 * integrity, journal mode and contents.
 */
#include "modules/backup/service.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/binding/binding_table.h"
#include "modules/backup/module.h"
#include "tests/support/test_support.h"

namespace tandi::backup {
namespace {
namespace fs = std::filesystem;

class BackupTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    // The fixed clock is why every test expects the stamp "20250301_093000" in file names; a test
    // that needs distinct real times rewires the service.
    service.Wire(db, bus, paths, FixedClock(LocalTime(2025, 3, 1, 9, 30, 0)));
    ASSERT_TRUE(db->With([](Conn& c) {
      return c.ExecScript(
          "CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT NOT NULL)");
    }));
  }

  std::string InBackup(const std::string& name) const {
    return (fs::path(paths.backupDir) / name).string();
  }

  // A file in the backup folder, last modified `ageSeconds` before 2025-01-01.
  void OldFile(const std::string& name, int ageSeconds) {
    // The file holds the single byte "x", which is why a planted file lists with size 1.
    std::ofstream(InBackup(name)) << "x";
    struct timespec times[2];
    // A smaller age gives a newer file: age 10 is one second newer than age 11, so ages set the
    // pruning order regardless of the names.
    times[0].tv_sec = times[1].tv_sec =
        std::chrono::system_clock::to_time_t(LocalTime(2025, 1, 1)) - ageSeconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Both access and modification times are set. The final 0 means a symlink would be followed,
    // which does not matter for these plain files.
    ASSERT_EQ(utimensat(AT_FDCWD, InBackup(name).c_str(), times, 0), 0);
  }

  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(paths.backupDir))
      names.push_back(e.path().filename().string());
    // Sorting makes comparisons with expected vectors independent of the order the directory
    // iterator yields entries.
    std::sort(names.begin(), names.end());
    return names;
  }

  void SetKeep(const std::optional<std::string>& value) {
    auto r = db->With([&](Conn& c) -> Result<int64_t> {
      // An absent value deletes the row, giving the "setting missing" case rather than an empty
      // string.
      if (!value) return c.Exec("DELETE FROM setting WHERE key = 'backup_keep'");
      // An upsert, so a test can call SetKeep again for the same key inside a loop.
      return c.Exec(
          "INSERT INTO setting (key, value, updated_at) VALUES ('backup_keep', ?, 'x') "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          *value);
    });
    ASSERT_TRUE(r) << r.error().message;
  }

  void AddNote(const std::string& body) {
    ASSERT_TRUE(
        db->With([&](Conn& c) { return c.Exec("INSERT INTO note (body) VALUES (?)", body); }));
  }

  Service service;
};

// Opens a backup read-only and answers its integrity check and its number of notes.
struct Opened {
  std::string integrity;
  std::string journalMode;
  int64_t notes = -1;
};
// Never fails itself: an open error lands in `integrity` and leaves `notes` at -1, so a caller's
// expectations on those fields report the problem.
Opened OpenCopy(const std::string& path) {
  Opened out;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // `raw` can be non-null even when the open fails, so it is closed on this path too.
    out.integrity = sqlite3_errmsg(raw);
    sqlite3_close(raw);
    return out;
  }
  Conn c(raw);
  auto integrity = c.QueryText("PRAGMA integrity_check");
  out.integrity = integrity ? integrity->value_or("") : integrity.error().message;
  auto mode = c.QueryText("PRAGMA journal_mode");
  out.journalMode = mode ? mode->value_or("") : "";
  auto notes = c.QueryInt("SELECT COUNT(*) FROM note");
  // QueryInt yields a result holding an optional value; `notes` stays -1 when the query fails or
  // returns no row, for instance when the table is missing.
  if (notes && *notes) out.notes = **notes;
  sqlite3_close(raw);
  return out;
}

TEST_F(BackupTest, CopyIsACompleteStandaloneDatabase) {
  AddNote("첫 메모");
  AddNote("둘째 메모");
  auto made = service.CreateBackup("");
  ASSERT_TRUE(made) << made.error().message;
  // An empty label takes the default label, stamped with the fixed clock's local time.
  EXPECT_EQ(made->fileName, "tandi_20250301_093000_수동백업.db");
  EXPECT_EQ(made->filePath, InBackup("tandi_20250301_093000_수동백업.db"));
  EXPECT_EQ(made->createdAt, Rfc3339(LocalTime(2025, 3, 1, 9, 30, 0)));
  EXPECT_EQ(made->fileSize, static_cast<int64_t>(fs::file_size(made->filePath)));
  // Nothing else is left in the folder: no temporary file, no journal.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{made->fileName});

  auto copy = OpenCopy(made->filePath);
  EXPECT_EQ(copy.integrity, "ok");
  // "delete" is rollback-journal mode, so the copy does not depend on WAL side files.
  EXPECT_EQ(copy.journalMode, "delete");
  EXPECT_EQ(copy.notes, 2);

  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "backup.done");
  EXPECT_EQ(events[0].source, "backup");
  // The event payload is the record's own JSON form, compared whole and then by one field.
  EXPECT_EQ(events[0].payload, nlohmann::json(*made));
  EXPECT_EQ(events[0].payload["fileName"], made->fileName);
}

TEST_F(BackupTest, SameLabelInTheSameSecondReplacesTheFirst) {
  AddNote("하나");
  ASSERT_TRUE(service.CreateBackup("주간"));
  AddNote("둘");
  // Same label and same fixed second give the same name, so the second copy is renamed over the
  // first.
  auto second = service.CreateBackup("주간");
  ASSERT_TRUE(second);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"tandi_20250301_093000_주간.db"});
  // Two notes show that the surviving file is the later copy.
  EXPECT_EQ(OpenCopy(second->filePath).notes, 2);
}

TEST_F(BackupTest, LabelsWithPathSeparatorsAreRefused) {
  for (const std::string& label :
       std::vector<std::string>{"../밖으로", "a/b", "a\\b", std::string("a\0b", 3)}) {
    auto made = service.CreateBackup(label);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, "백업 이름에는 '/' 또는 '\\' 문자를 쓸 수 없습니다.");
  }
  // A refused label creates nothing and publishes nothing.
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_TRUE(recorder->topics().empty());
}

TEST_F(BackupTest, PruningKeepsTheNewestByModificationTime) {
  // Keep 3 counts the new backup too: the new file plus the two newest old ".db" files survive.
  // Here those are the ones aged 10 and 20, while the ones aged 30 and 40 are deleted.
  SetKeep("3");
  OldFile("tandi_20240101_000000_수동백업.db", 10);  // newest of the old ones
  OldFile("notes.db", 20);                           // counts as a backup
  OldFile("tandi_20990101_000000_미래이름.db", 30);  // its name says nothing
  OldFile("tandi_20230101_000000_수동백업.db", 40);  // oldest
  // Only names ending in lower-case ".db" count, so "OLD.DB" stays despite being the oldest entry.
  OldFile("OLD.DB", 1000);                           // not a backup
  OldFile("readme.txt", 1000);                       // not a backup
  fs::create_directory(InBackup("folder.db"));       // a folder is never a backup

  auto made = service.CreateBackup("");
  ASSERT_TRUE(made);
  EXPECT_EQ(FolderNames(),
            (std::vector<std::string>{"OLD.DB", "folder.db", "notes.db", "readme.txt",
                                      "tandi_20240101_000000_수동백업.db", made->fileName}));

  auto list = service.ListBackups();
  ASSERT_TRUE(list);
  // The list holds exactly the three kept backups; the directory named "folder.db" is not among
  // them.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].fileName, made->fileName);
  EXPECT_EQ((*list)[1].fileName, "tandi_20240101_000000_수동백업.db");
  EXPECT_EQ((*list)[2].fileName, "notes.db");
  EXPECT_EQ((*list)[2].fileSize, 1);
  EXPECT_EQ((*list)[2].filePath, InBackup("notes.db"));
  // createdAt comes from the file's modification time, here the planted time 20 seconds before
  // 2025-01-01.
  EXPECT_EQ((*list)[2].createdAt, Rfc3339(LocalTime(2025, 1, 1) - std::chrono::seconds(20)));
}

TEST_F(BackupTest, SettingsThatGiveNoNumberKeepThirty) {
  for (std::optional<std::string> keep :
       {std::optional<std::string>(), std::optional<std::string>("0"),
        std::optional<std::string>("-3"), std::optional<std::string>("열개"),
        std::optional<std::string>("3개")}) {
    // The folder is emptied at the start of each round so counts from a previous setting do not
    // carry over.
    for (const auto& name : FolderNames()) fs::remove(InBackup(name));
    SetKeep(keep);
    // 30 planted files plus the new backup make 31, one over the limit, so exactly the oldest
    // planted file (age 129, "old29.db") must go.
    for (int i = 0; i < 30; ++i) OldFile("old" + std::to_string(i) + ".db", 100 + i);
    ASSERT_TRUE(service.CreateBackup(""));
    auto names = FolderNames();
    EXPECT_EQ(names.size(), 30u) << keep.value_or("(missing)");
    EXPECT_EQ(std::count(names.begin(), names.end(), "old29.db"), 0);  // the oldest went
    EXPECT_EQ(std::count(names.begin(), names.end(), "old28.db"), 1);
  }
}

TEST_F(BackupTest, AFailedCopyLeavesNothingBehind) {
  // The final name is taken by a folder that is not empty: the file cannot be put in place.
  fs::create_directories(InBackup("tandi_20250301_093000_막힘.db") + "/inside");
  auto blocked = service.CreateBackup("막힘");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("백업 파일 생성 실패: "))
      << blocked.error().message;
  // Only the blocking folder remains, showing that the ".tmp" file was removed on failure.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"tandi_20250301_093000_막힘.db"});

  // A closed database cannot be read.
  db->Close();
  auto closed = service.CreateBackup("");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "원본 DB 읽기 실패: 데이터베이스가 닫혀 있습니다.");
  // The read failure happens before any file is created; the one entry left is the blocking
  // folder.
  EXPECT_EQ(FolderNames().size(), 1u);
  // Neither failed call publishes "backup.done".
  EXPECT_TRUE(recorder->topics().empty());
}

TEST_F(BackupTest, MissingFolderIsAnErrorForTheList) {
  // Removing the backup folder makes listing fail, and creation fails too, so the folder is not
  // recreated by CreateBackup.
  fs::remove_all(paths.backupDir);
  auto list = service.ListBackups();
  ASSERT_FALSE(list);
  EXPECT_FALSE(list.error().message.empty());
  auto made = service.CreateBackup("");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("백업 파일 생성 실패: ")) << made.error().message;
}

TEST_F(BackupTest, BackupsTakenWhileAnotherThreadWritesAreConsistent) {
  // The real clock; each backup has its own label, so every copy stays to be checked.
  service.Wire(db, bus, paths);
  // A high limit, so none of the 12 copies is pruned before it is checked.
  SetKeep("1000");
  // Every commit is checkpointed into the main file at once, so the file itself changes all
  // the time (a plain file copy would tear), and the database is a few megabytes large.
  ASSERT_TRUE(db->With([](Conn& c) { return c.ExecScript("PRAGMA wal_autocheckpoint = 1"); }));
  ASSERT_TRUE(db->With([](Conn& c) {
    // About 1500 blobs of 2000 bytes make the file roughly 3 MB, so each copy takes long enough
    // for writes to interleave with it.
    return c.ExecScript(
        "CREATE TABLE ballast (b BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO ballast SELECT randomblob(2000) FROM n");
  }));
  std::atomic<bool> stop{false};
  std::atomic<int64_t> written{0};
  std::thread writer([&] {
    const std::string body(2000, 'x');
    while (!stop) {
      // Each transaction adds 20 notes, rewrites 20 ballast rows and deletes notes whose id is a
      // multiple of 7; a copy must see whole transactions only.
      auto r = db->Transaction([&](Conn& c) -> Result<int64_t> {
        for (int i = 0; i < 20; ++i) {
          auto n = c.Exec("INSERT INTO note (body) VALUES (?)", body);
          if (!n) return n;
        }
        // Pages all over the file change too.
        auto moved = c.Exec(
            "DELETE FROM ballast WHERE rowid IN (SELECT rowid FROM ballast "
            "ORDER BY random() LIMIT 20)");
        if (!moved) return moved;
        auto refilled = c.Exec(
            "INSERT INTO ballast SELECT randomblob(abs(random()) % 4000) "
            "FROM note LIMIT 20");
        if (!refilled) return refilled;
        return c.Exec("DELETE FROM note WHERE id % 7 = 0");
      });
      // Only committed transactions are counted, so `written / 20` bounds how many transactions
      // any copy can contain.
      if (r) written += 20;
      // Leaves the connection free for a moment: the lock is not fair.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (written == 0) std::this_thread::yield();
  std::vector<BackupFile> made;
  for (int i = 0; i < 12; ++i) {
    auto b = service.CreateBackup("동시" + std::to_string(i));
    EXPECT_TRUE(b) << b.error().message;
    // Stopping at the first failure keeps the error message and leaves `made` short, which the
    // size check then reports.
    if (!b) break;
    made.push_back(*b);
  }
  stop = true;
  writer.join();
  EXPECT_EQ(made.size(), 12u);
  EXPECT_GT(written.load(), 0);

  int64_t previous = -1;
  for (const auto& b : made) {
    auto copy = OpenCopy(b.filePath);
    EXPECT_EQ(copy.integrity, "ok") << b.fileName;
    // Whole transactions only: after k of them the notes are ids 1..20k without the
    // multiples of 7.
    bool whole = false;
    // After k transactions the ids 1..20k remain without multiples of 7: for example, k = 2 gives
    // 40 - 40/7 = 40 - 5 = 35 notes.
    for (int64_t k = 0; k <= written / 20 && !whole; ++k) whole = copy.notes == 20 * k - 20 * k / 7;
    EXPECT_TRUE(whole) << b.fileName << " holds " << copy.notes << " notes";
    // Later backups never hold fewer notes, because `made` is in creation order and notes only
    // accumulate.
    EXPECT_GE(copy.notes, previous) << b.fileName;
    previous = copy.notes;
  }
}

TEST_F(BackupTest, ShutdownBackupAndAModuleThatNeverStarted) {
  {
    BackupModule idle;
    idle.OnShutdown();  // never initialised: returns quietly
  }
  EXPECT_TRUE(FolderNames().empty());

  // Init followed by OnShutdown takes one automatic backup whose label ends in "_종료_자동백업", using
  // the real clock from the fixture context.
  BackupModule module;
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  module.OnShutdown();
  auto names = FolderNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("tandi_"));
  EXPECT_TRUE(names[0].ends_with("_종료_자동백업.db"));
  EXPECT_EQ(recorder->topics(), std::vector<std::string>{"backup.done"});

  // The bound calls take their arguments as a JSON array; a separator label is still refused
  // through the binding.
  auto list = table.Call("backup.Service.ListBackups", nlohmann::json::array());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["fileName"], names[0]);
  auto refused = table.Call("backup.Service.CreateBackup", {"a/b"});
  ASSERT_FALSE(refused);
}

}  // namespace
}  // namespace tandi::backup
