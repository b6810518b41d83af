#include "core/db/migrate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace tandi {
namespace {

using testing::AllMigrations;
using testing::TempDir;

// An error from Applied is reported as a test failure instead of stopping the test.
std::vector<std::pair<std::string, int64_t>> Steps(Db& db) {
  std::vector<std::pair<std::string, int64_t>> out;
  auto applied = Applied(db);
  EXPECT_TRUE(applied) << applied.error().message;
  for (const auto& a : *applied) out.emplace_back(a.module, a.version);
  return out;
}

std::shared_ptr<Db> OpenIn(const TempDir& dir) {
  auto db = Db::Open(dir.File("tandi.db"));
  EXPECT_TRUE(db) << db.error().message;
  return *db;
}

TEST(MigrateTest, NewDatabaseGetsTheSevenStepsInModuleThenVersionOrder) {
  TempDir dir;
  auto db = OpenIn(dir);
  ASSERT_TRUE(Migrate(*db, AllMigrations()));
  std::vector<std::pair<std::string, int64_t>> expected = {
      {"calendar", 1}, {"customfield", 1}, {"eventtype", 1}, {"myevent", 1},
      {"myevent", 2},  {"sent", 1},        {"settings", 1}};
  EXPECT_EQ(Steps(*db), expected);

  // Applied in that order too: the rowids follow the application order.
  auto order = db->With([](Conn& c) {
    // rowid grows with each insert, so ordering by it shows the order in which steps were applied,
    // not the sorted query order.
    return c.Query("SELECT module || version FROM schema_migrations ORDER BY rowid",
                   [](const Stmt& s) { return s.Text(0); });
  });
  ASSERT_TRUE(order);
  EXPECT_EQ(*order, (std::vector<std::string>{"calendar1", "customfield1", "eventtype1", "myevent1",
                                              "myevent2", "sent1", "settings1"}));
}

TEST(MigrateTest, SecondRunChangesNothing) {
  TempDir dir;
  auto db = OpenIn(dir);
  auto fixed = FixedClock(LocalTime(2025, 1, 1));
  ASSERT_TRUE(Migrate(*db, AllMigrations(), fixed));
  // The second run uses a later clock. Since nothing is reapplied, every appliedAt must still show
  // the first run's time.
  ASSERT_TRUE(Migrate(*db, AllMigrations(), FixedClock(LocalTime(2026, 1, 1))));
  auto applied = Applied(*db);
  ASSERT_TRUE(applied);
  ASSERT_EQ(applied->size(), 7u);
  for (const auto& a : *applied) EXPECT_EQ(a.appliedAt, Rfc3339(LocalTime(2025, 1, 1)));
}

TEST(MigrateTest, LostVersionRowsFailAtEventTypeAfterRecordingTheRepeatableSteps) {
  TempDir dir;
  auto db = OpenIn(dir);
  ASSERT_TRUE(Migrate(*db, AllMigrations()));
  // Deleting every record makes all seven steps look pending even though their tables exist.
  ASSERT_TRUE(db->With([](Conn& c) { return c.ExecScript("DELETE FROM schema_migrations"); }));

  auto st = Migrate(*db, AllMigrations());
  ASSERT_FALSE(st);
  // The error must name the eventtype step and carry the engine's "already exists" text.
  EXPECT_EQ(st.error().message.rfind("마이그레이션 실패 [eventtype v1 경조사 종류(탭) 테이블 생성]: ", 0), 0u)
      << st.error().message;
  EXPECT_NE(st.error().message.find("already exists"), std::string::npos);
  std::vector<std::pair<std::string, int64_t>> expected = {{"calendar", 1}, {"customfield", 1}};
  // calendar and customfield were rerun and recorded again in their own commits before eventtype
  // failed, and nothing after eventtype ran.
  EXPECT_EQ(Steps(*db), expected);
}

TEST(MigrateTest, PendingSecondMyEventStepAddsTheColumnToExistingRows) {
  TempDir dir;
  auto db = OpenIn(dir);
  auto all = AllMigrations();
  std::vector<Migration> withoutAttendance;
  for (const auto& m : all) {
    if (!(m.module == "myevent" && m.version == 2)) withoutAttendance.push_back(m);
  }
  // Leaves myevent v2 pending so that it later runs against a table that already has data.
  ASSERT_TRUE(Migrate(*db, withoutAttendance));
  ASSERT_TRUE(db->With([](Conn& c) {
    return c.ExecScript(
        "INSERT INTO event_type (name, created_at, updated_at) VALUES ('결혼', 'x', 'x');"
        "INSERT INTO my_event (event_type_id, title, event_date, created_at, updated_at)"
        " VALUES (1, 't', '2025-01-01', 'x', 'x');"
        "INSERT INTO received (my_event_id, name, created_at, updated_at) VALUES (1, '김', 'x', 'x');");
  }));

  ASSERT_TRUE(Migrate(*db, all));
  EXPECT_EQ(Steps(*db).size(), 7u);
  auto attendance = db->With([](Conn& c) { return c.QueryText("SELECT attendance FROM received"); });
  ASSERT_TRUE(attendance);
  // The existing received row is expected to get "직접 참석" in the column that the second myevent
  // step adds.
  EXPECT_EQ(attendance->value_or(""), "직접 참석");
}

TEST(MigrateTest, FailedStepLeavesNeitherSchemaNorVersionRow) {
  TempDir dir;
  auto db = OpenIn(dir);
  std::vector<Migration> steps = {
      {"alpha", 1, "첫 단계", "CREATE TABLE a (x INTEGER)"},
      {"alpha", 2, "깨진 단계", "CREATE TABLE b (x INTEGER); THIS IS NOT SQL"},
  };
  auto st = Migrate(*db, steps);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("마이그레이션 실패 [alpha v2 깨진 단계]: ", 0), 0u);
  auto tables = db->With([](Conn& c) {
    return c.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'b'");
  });
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->value_or(-1), 0);
  // Only alpha v1 is recorded; the failed step left no row.
  EXPECT_EQ(Steps(*db).size(), 1u);
}

TEST(DbOpenTest, DamagedFileFailsTheConnectionCheck) {
  TempDir dir;
  {
    std::ofstream junk(dir.File("tandi.db"), std::ios::binary);
    // Fills the file with a fixed pattern of 4096 bytes.
    for (int i = 0; i < 4096; ++i) junk.put(static_cast<char>((i * 7919) % 251));
  }
  auto db = Db::Open(dir.File("tandi.db"));
  ASSERT_FALSE(db);
  const std::string& msg = db.error().message;
  // Either prefix is accepted, because the failure may come when the file is opened or during the
  // check afterwards.
  EXPECT_TRUE(msg.rfind("DB 연결 확인 실패: ", 0) == 0 || msg.rfind("DB 열기 실패: ", 0) == 0) << msg;
}

TEST(DbOpenTest, UnopenableFileFailsToOpen) {
  TempDir dir;
  // The folder does not exist, and the CREATE flag does not create folders, so the open itself
  // fails.
  auto db = Db::Open(dir.File("missing-folder/tandi.db"));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message.rfind("DB 열기 실패: ", 0), 0u) << db.error().message;
}

TEST(DbOpenTest, ConnectionSettingsAreApplied) {
  TempDir dir;
  auto db = OpenIn(dir);
  auto read = [&](const char* pragma) {
    auto v = db->With([&](Conn& c) { return c.QueryText(pragma); });
    return v ? v->value_or("") : "error";
  };
  EXPECT_EQ(read("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(read("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(read("PRAGMA busy_timeout"), "5000");
  // SQLite reports synchronous NORMAL as 1.
  EXPECT_EQ(read("PRAGMA synchronous"), "1");  // NORMAL
}

TEST(DbOpenTest, ClosedDatabaseAnswersAnErrorInsteadOfCrashing) {
  TempDir dir;
  auto db = OpenIn(dir);
  db->Close();
  // A second Close must be harmless.
  db->Close();
  EXPECT_FALSE(db->Ping());
  EXPECT_FALSE(db->With([](Conn& c) { return c.ExecScript("SELECT 1"); }));
}

}  // namespace
}  // namespace tandi
