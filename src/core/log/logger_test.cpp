/*
 * Checks Quote case by case, then a full Logger writing to two temporary files with a pinned
 * clock. It also checks that DetachFile stops file output while the console keeps going.
 */
#include "core/log/logger.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/test_support.h"

namespace tandi {
namespace {

TEST(LoggerTest, QuotesValuesThatCouldBreakTheRecord) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"/tmp/탄디", "/tmp/탄디"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there", "\"tab\\there\""},
      {"back\\slash", "back\\slash"},
      {"bell\x07", "\"bell\\x07\""},
      {"bad\xff", "\"bad\\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Logger::Quote(c.value), c.written) << c.value;
}

TEST(LoggerTest, WritesOneWholeLinePerRecordToConsoleAndFile) {
  testing::TempDir dir;
  std::FILE* console = std::fopen(dir.File("console").c_str(), "w+");
  std::FILE* file = std::fopen(dir.File("file").c_str(), "w+");
  auto at = LocalTime(2025, 3, 1, 14, 5, 9) + std::chrono::milliseconds(7);
  Logger log(console, file, FixedClock(at));
  // Both messages contain spaces and are therefore quoted. The error value's line break is written
  // as \n inside quotes, keeping the record on one line.
  log.Info("프로그램 시작", {{"appDir", "/opt/my app"}});
  log.Error("시작 오류", {{"error", "DB 열기 실패:\nboom"}});
  log.DetachFile();
  // Written after DetachFile, so it appears only in the console file, as the last expected line.
  log.Info("프로그램 종료");

  auto read = [](std::FILE* f) {
    std::rewind(f);
    std::string out;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  };
  std::string stamp = Rfc3339Millis(at);
  // Seven milliseconds are padded to three digits: .007.
  EXPECT_EQ(stamp.substr(0, 23), "2025-03-01T14:05:09.007");
  std::string expected =
      "time=" + stamp + " level=INFO msg=\"프로그램 시작\" appDir=\"/opt/my app\"\n" +
      "time=" + stamp + " level=ERROR msg=\"시작 오류\" error=\"DB 열기 실패:\\nboom\"\n";
  EXPECT_EQ(read(file), expected);
  EXPECT_EQ(read(console), expected + "time=" + stamp + " level=INFO msg=\"프로그램 종료\"\n");
}

}  // namespace
}  // namespace tandi
