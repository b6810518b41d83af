/*
 * Tests Start against a temporary program folder: a normal start, a second start in the same
 * folder, a damaged database file, and a module whose Init fails. Each test reads the log file
 * back and calls services through the binding table by name with JSON arguments, as the front end
 * does.
 */
#include "app/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace tandi {
namespace {

using nlohmann::json;
using testing::TempDir;

// Reads logs/tandi.log under the folder one line per entry; a missing file gives an empty list.
std::vector<std::string> LogLines(const TempDir& dir) {
  std::ifstream in(dir.File("logs/tandi.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The resolver is fixed to the temporary folder, so the executable's own folder is never used.
std::unique_ptr<Launch> StartIn(const TempDir& dir) {
  return Start([&] { return ResolveAt(dir.path()); });
}

// Registry order as built by BuildRegistry; the log's ready lines and GetInfo's module list must
// both follow it.
const std::vector<std::string> kModules = {"system",      "settings", "eventtype", "myevent",
                                           "sent",        "matching", "customfield", "dashboard",
                                           "backup",      "excelio",  "calendar",  "trash"};

TEST(LaunchTest, NormalStartBindsEveryServiceAndReportsItself) {
  TempDir dir;
  auto launch = StartIn(dir);
  EXPECT_FALSE(launch->initError);

  auto lines = LogLines(dir);
  ASSERT_GE(lines.size(), 13u);
  EXPECT_NE(lines[0].find("msg=\"프로그램 시작\" appDir=" + dir.path()), std::string::npos);
  for (size_t i = 0; i < kModules.size(); ++i) {
    EXPECT_NE(lines[i + 1].find("msg=\"모듈 준비 완료\" module=" + kModules[i]), std::string::npos)
        << lines[i + 1];
  }

  auto info = launch->bindings.Call("system.Service.GetInfo", json::array());
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["initError"], "");
  EXPECT_EQ((*info)["dbReady"], true);
  EXPECT_GT((*info)["dbSize"].get<int64_t>(), 0);
  EXPECT_EQ((*info)["modules"], json(kModules));
  EXPECT_EQ((*info)["migrations"].size(), 7u);
  EXPECT_EQ((*info)["paths"]["dbFile"], dir.path() + "/data/tandi.db");
  EXPECT_EQ((*info)["appName"], "탄디경조사");
  EXPECT_EQ((*info)["version"], "0.1.0");
  EXPECT_TRUE(launch->bindings.Has("settings.Service.Set"));

  // GetAll after the first start: the defaults (plus keys other modules seed).
  auto all = launch->bindings.Call("settings.Service.GetAll", json::array());
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["theme"], "light");
  EXPECT_EQ((*all)["backup_keep"], "30");

  // Close comes before shutdown, as in the programs, so no call is still running when the database
  // closes.
  launch->bindings.Close();
  launch->app.shutdown();
  lines = LogLines(dir);
  EXPECT_NE(lines.back().find("msg=\"프로그램 종료\""), std::string::npos) << lines.back();
}

// The first launch is shut down and destroyed in its own scope. The second start must append to
// the same log and still report seven migrations.
TEST(LaunchTest, SecondStartAppendsToTheLogAndRunsNoStep) {
  TempDir dir;
  {
    auto first = StartIn(dir);
    first->app.shutdown();
  }
  size_t before = LogLines(dir).size();
  auto second = StartIn(dir);
  EXPECT_FALSE(second->initError);
  EXPECT_GT(LogLines(dir).size(), before);
  auto info = second->bindings.Call("system.Service.GetInfo", json::array());
  EXPECT_EQ((*info)["migrations"].size(), 7u);
  second->app.shutdown();
}

// Writes 8192 filler bytes in place of the database before starting. Start must not fail: it
// records initError, binds only the system service's three methods, and still lists all twelve
// module names through the registry slot.
TEST(LaunchTest, DamagedDatabaseStartsWithTheSystemServiceAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  {
    std::ofstream junk(dir.File("data/tandi.db"), std::ios::binary);
    for (int i = 0; i < 8192; ++i) junk.put(static_cast<char>((i * 131 + 17) % 256));
  }
  auto launch = StartIn(dir);
  ASSERT_TRUE(launch->initError);

  auto info = launch->bindings.Call("system.Service.GetInfo", json::array());
  ASSERT_TRUE(info);
  const std::string err = (*info)["initError"];
  // Either prefix is accepted, because the failure can come from opening the file or from the
  // connection check.
  EXPECT_TRUE(err.rfind("DB 연결 확인 실패: ", 0) == 0 || err.rfind("DB 열기 실패: ", 0) == 0) << err;
  EXPECT_EQ((*info)["dbReady"], false);
  EXPECT_TRUE((*info)["migrations"].is_null());
  EXPECT_EQ((*info)["paths"]["appDir"], dir.path());
  EXPECT_EQ((*info)["modules"], json(kModules));

  auto other = launch->bindings.Call("settings.Service.GetAll", json::array());
  ASSERT_FALSE(other);
  EXPECT_EQ(launch->bindings.Names(),
            (std::vector<std::string>{"system.Service.GetInfo", "system.Service.Navigate",
                                      "system.Service.Ping"}));
  // Without a bus, ping does nothing and does not fail.
  EXPECT_TRUE(launch->bindings.Call("system.Service.Ping", json::array({"x"})));

  auto lines = LogLines(dir);
  ASSERT_FALSE(lines.empty());
  // Nothing is logged after the start error, so it is the last line until shutdown adds the end
  // record.
  EXPECT_NE(lines.back().find("level=ERROR msg=\"시작 오류\" error="), std::string::npos);
  launch->app.shutdown();
  EXPECT_NE(LogLines(dir).back().find("프로그램 종료"), std::string::npos);
}

// A first start creates the schema, then the setting table is dropped so that the settings
// module's Init fails. The system module ran its Init earlier, so the database counts as ready,
// and the bus exists because Bootstrap creates it before module setup.
TEST(LaunchTest, FailedModuleInitKeepsTheEarlierModulesAndTheSystemBus) {
  TempDir dir;
  { auto first = StartIn(dir); first->app.shutdown(); }
  {
    auto db = Db::Open(dir.File("data/tandi.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->With([](Conn& c) { return c.ExecScript("DROP TABLE setting"); }));
  }
  auto launch = StartIn(dir);
  ASSERT_TRUE(launch->initError);
  EXPECT_EQ(launch->initError->message, "모듈 초기화 실패 [settings]: no such table: setting");

  auto info = launch->bindings.Call("system.Service.GetInfo", json::array());
  EXPECT_EQ((*info)["dbReady"], true);  // the system module's Init ran first
  EXPECT_EQ((*info)["initError"], launch->initError->message);

  // The recorder is attached before the calls so that both published events are captured, in call
  // order.
  testing::EventRecorder recorder(*launch->app.bus);
  ASSERT_TRUE(launch->bindings.Call("system.Service.Ping", json::array({"이벤트 연결 테스트"})));
  ASSERT_TRUE(launch->bindings.Call("system.Service.Navigate", json::array({"myevent"})));
  auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "system.ping");
  EXPECT_EQ(events[0].source, "system");
  EXPECT_EQ(events[0].payload, (json{{"message", "이벤트 연결 테스트"}}));
  EXPECT_EQ(events[1].topic, "nav.goto");
  EXPECT_EQ(events[1].payload, json("myevent"));
  launch->app.shutdown();
}

}  // namespace
}  // namespace tandi
