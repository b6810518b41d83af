// Runs the real tandi-web program: start through a symbolic link, the printed address, a call,
// and the end on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/test_support.h"

namespace tandi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A started child process: its pid, the read end of its standard output, and the port and token
// taken from the address line.
struct Running {
  pid_t pid = -1;
  std::FILE* out = nullptr;
  int port = 0;
  std::string token;
};

// Starts `exe` with its standard output on a pipe and reads until the address line.
Running StartWeb(const std::string& exe) {
  // The child puts the pipe's write end on its standard output, closes both originals and runs the
  // program with no arguments, ending with 127 if exec fails. The parent closes its write end so
  // that fgets sees end of file once the child is gone.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Running r;
  r.pid = fork();
  if (r.pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  r.out = fdopen(fds[0], "r");
  char line[4096];
  // Matches an address at the end of the line: the port digits and a 64-character lowercase hex
  // token. A line ending ":41234/?token=" plus 64 hex digits gives port 41234.
  std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$)");
  // If output ends without a matching line, port stays 0 and the tests' port assertions fail.
  while (std::fgets(line, sizeof line, r.out)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::smatch m;
    if (std::regex_search(text, m, address)) {
      r.port = std::stoi(m[1]);
      r.token = m[2];
      break;
    }
  }
  return r;
}

// Sends SIGTERM, waits for the child and closes the pipe; returns the exit code, or -1 when the
// child did not exit normally.
int Stop(Running& r) {
  kill(r.pid, SIGTERM);
  int status = 0;
  waitpid(r.pid, &status, 0);
  std::fclose(r.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Posts {"name", "args"} to /api/call with the token as a bearer header and a ten-second read
// timeout. With no answer it returns an object with an "error" key, so callers can check errors
// the same way in both cases.
json Call(const Running& r, const std::string& name, json args) {
  httplib::Client c("127.0.0.1", r.port);
  c.set_read_timeout(10, 0);
  auto res = c.Post("/api/call", {{"Authorization", "Bearer " + r.token}},
                    json{{"name", name}, {"args", args}}.dump(), "application/json");
  if (!res) return json{{"error", "no answer"}};
  return json::parse(res->body);
}

// Returns the file's last line, or the empty text for an empty or missing file.
std::string LastLine(const std::string& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

class WebMainTest : public ::testing::Test {
 protected:
  // Skips unless TANDI_WEB names the built program. It copies the program into real/ and links
  // elsewhere/tandi-web to it, so starting through the link must place the folders beside the
  // target.
  void SetUp() override {
    const char* exe = std::getenv("TANDI_WEB");
    if (!exe) GTEST_SKIP() << "TANDI_WEB not set";
    fs::create_directories(dir.File("real"));
    fs::copy_file(exe, dir.File("real/tandi-web"));
    fs::create_directories(dir.File("elsewhere"));
    fs::create_symlink(dir.File("real/tandi-web"), dir.File("elsewhere/tandi-web"));
  }
  testing::TempDir dir;
};

TEST_F(WebMainTest, StartsBesideTheLinkTargetServesCallsAndEndsCleanlyOnSigterm) {
  Running web = StartWeb(dir.File("elsewhere/tandi-web"));
  ASSERT_GT(web.port, 0);
  // The folders must be created next to the link's target and never next to the link.
  for (const char* folder : {"data", "backup", "logs", "assets"}) {
    EXPECT_TRUE(fs::is_directory(dir.File(std::string("real/") + folder))) << folder;
    EXPECT_FALSE(fs::exists(dir.File(std::string("elsewhere/") + folder))) << folder;
  }
  json info = Call(web, "system.Service.GetInfo", json::array());
  EXPECT_EQ(info["result"]["dbReady"], true);
  EXPECT_EQ(info["result"]["modules"].size(), 12u);
  EXPECT_EQ(info["result"]["paths"]["appDir"], dir.File("real"));
  EXPECT_EQ(Stop(web), 0);
  EXPECT_NE(LastLine(dir.File("real/logs/tandi.log")).find("msg=\"프로그램 종료\""), std::string::npos);

  // A second start appends to the same log.
  std::ifstream before(dir.File("real/logs/tandi.log"));
  // Counts the log's newlines after the first run; the second run must add more than two lines to
  // that count.
  size_t firstRunLines = std::count(std::istreambuf_iterator<char>(before), {}, '\n');
  Running again = StartWeb(dir.File("real/tandi-web"));
  ASSERT_GT(again.port, 0);
  EXPECT_EQ(Stop(again), 0);
  std::ifstream after(dir.File("real/logs/tandi.log"));
  EXPECT_GT(static_cast<size_t>(std::count(std::istreambuf_iterator<char>(after), {}, '\n')),
            firstRunLines + 2);
}

TEST_F(WebMainTest, DamagedDatabaseStillServesTheSystemPage) {
  fs::create_directories(dir.File("real/data"));
  {
    std::ofstream junk(dir.File("real/data/tandi.db"), std::ios::binary);
    // 16384 filler bytes replace the database before the program starts.
    for (int i = 0; i < 16384; ++i) junk.put(static_cast<char>((i * 2654435761u) >> 24));
  }
  Running web = StartWeb(dir.File("real/tandi-web"));
  ASSERT_GT(web.port, 0);
  json info = Call(web, "system.Service.GetInfo", json::array());
  EXPECT_EQ(info["result"]["dbReady"], false);
  EXPECT_NE(info["result"]["initError"].get<std::string>().find("DB "), std::string::npos);
  // Only the system service is bound after a failed start, so the settings call answers with an
  // error.
  EXPECT_TRUE(Call(web, "settings.Service.GetAll", json::array()).contains("error"));
  EXPECT_EQ(Stop(web), 0);
}

}  // namespace
}  // namespace tandi
