/*
 * Tests FileExchange on its own and inside a WebServer. PageEvents collects the events an exchange
 * sends, so a test can wait for a topic. The direct tests call Save with and without a CallScope.
 * The HTTP fixture mounts an exchange's routes on a bare httplib server and runs Open on a
 * separate thread, which the test answers with upload or cancel posts. The last test drives the
 * whole path: /api/call, the event stream and the authenticated download.
 */
#include "platform/webserver/file_exchange.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/webserver/web_server.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

namespace tandi::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::tandi::testing::ReadFileBytes;
using ::tandi::testing::TempDir;
using ::tandi::testing::WriteFileBytes;

// kSave proposes a name and an *.xlsx pattern; kOpen has no default name, and its title is checked
// against the open event's payload.
const FileDialogOptions kSave{"저장", "장부.xlsx", "Excel 통합 문서 (*.xlsx)", "*.xlsx"};
const FileDialogOptions kOpen{"축의·부의금 엑셀 파일 선택", "", "Excel 통합 문서 (*.xlsx)",
                              "*.xlsx"};

// Page events sent by an exchange, waited for by topic.
class PageEvents {
 public:
  // The callback runs on whatever thread the exchange sends from, so each append takes the lock
  // and wakes any waiter.
  FileExchange::ToPage Sink() {
    return [this](const json& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  // The predicate scans every event so far, not only new ones, so a topic sent before WaitFor is
  // called is still found; after five seconds without a match `found` stays a null json, which
  // tests check with is_null.
  json WaitFor(const std::string& topic) {
    std::unique_lock lock(mu_);
    json found;
    cv_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const auto& e : events_) {
        if (e["topic"] == topic) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // A snapshot in send order, used to check that exactly the expected topics were sent.
  std::vector<std::string> Topics() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e["topic"]);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> events_;
};

// Each result gets "kept" written into it, so every later save must choose another name; the cases
// show path parts stripped for both separators, a missing extension taken from the pattern, an
// empty or ".." name replaced by a default (its second use becoming " (1)"), and a leading dot
// prefixed with "_".
TEST(FileExchange, SavesGoIntoExportsUnderAFreshNameAndNeverOverwrite) {
  TempDir dir;
  // No page sink: this test looks only at the names Save picks.
  FileExchange files(dir.path(), nullptr);
  struct Case {
    FileDialogOptions options;
    std::string name;
  };
  const Case cases[] = {
      {kSave, "장부.xlsx"},
      {kSave, "장부 (1).xlsx"},
      {kSave, "장부 (2).xlsx"},
      {{"", "../../etc/x.xlsx", "", "*.xlsx"}, "x.xlsx"},
      {{"", "C:\\Users\\a\\y.XLSX", "", "*.xlsx"}, "y.XLSX"},
      {{"", "이름만", "", "*.xlsx"}, "이름만.xlsx"},
      {{"", "", "", "*.xlsx"}, "내보내기.xlsx"},
      {{"", "..", "", "*.xlsx"}, "내보내기 (1).xlsx"},
      {{"", ".숨김.xlsx", "", "*.xlsx"}, "_.숨김.xlsx"},
  };
  for (const auto& c : cases) {
    auto path = files.Save(c.options);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (fs::path(dir.path()) / "exports" / c.name).string());
    WriteFileBytes(*path, "kept");  // the next save must not touch it
  }
  // The first file still holds what was written after the first save, so none of the eight saves
  // after it replaced that file.
  EXPECT_EQ(ReadFileBytes(dir.File("exports/장부.xlsx")), "kept");
}

TEST(FileExchange, AWrittenSaveIsOfferedAsADownloadAndAnUnwrittenOneIsRemoved) {
  TempDir dir;
  PageEvents page;
  FileExchange files(dir.path(), page.Sink());
  std::string written, unwritten;
  {
    // Both saves share one scope; when it ends at the closing brace the written file is kept and
    // offered, the empty reservation is deleted, and only one event goes out.
    FileExchange::CallScope call(files);
    written = *files.Save(kSave);
    unwritten = *files.Save(kSave);
    WriteFileBytes(written, "PK-data");
  }
  EXPECT_TRUE(fs::exists(written));
  EXPECT_FALSE(fs::exists(unwritten));
  // Checked right after the scope ends, without waiting, so the offer is expected to be sent from
  // the scope's destructor on this thread.
  EXPECT_EQ(page.Topics(), (std::vector<std::string>{"shell.file.download"}));
  json offer = page.WaitFor("shell.file.download");
  EXPECT_EQ(offer["source"], "shell");
  EXPECT_EQ(offer["payload"]["name"], "장부.xlsx");
  EXPECT_TRUE(offer["payload"]["url"].get<std::string>().starts_with("/api/files/"));
}

// The exchange lives as long as the test; TearDown cancels waiting Opens before stopping the
// server, so no Open thread is left blocked.
class FileExchangeHttp : public ::testing::Test {
 protected:
  void Start(std::chrono::milliseconds timeout = std::chrono::minutes(10)) {
    files = std::make_unique<FileExchange>(dir.path(), page.Sink(), timeout);
    files->Routes(server);
    // Binding first gives the port before listening starts on the runner thread; the loop below
    // waits until the server listens, so the first request is not refused.
    port = server.bind_to_any_port("127.0.0.1");
    runner = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    files->CancelAll();
    server.stop();
    if (runner.joinable()) runner.join();
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port);
    // A five-second read time-out makes a stuck handler fail the test instead of hanging it.
    c.set_read_timeout(5, 0);
    return c;
  }
  // Runs Open inside a call scope on its own thread, as a page call would; the answer and
  // what the scope left behind once it ended.
  struct Outcome {
    Result<std::string> path;
    std::string content;
    bool privateFile = false;
  };
  // Open blocks until an upload, cancel, time-out or CancelAll, so it runs on its own thread while
  // the test answers over HTTP; contents and permissions are read while the scope is alive, since
  // the upload is removed when it ends.
  std::future<Outcome> OpenAsync() {
    return std::async(std::launch::async, [this] {
      Outcome out;
      FileExchange::CallScope call(*files);
      out.path = files->Open(kOpen);
      if (out.path && !out.path->empty()) {
        out.content = ReadFileBytes(*out.path);
        struct stat f {
        }, d{};
        stat(out.path->c_str(), &f);
        stat(fs::path(*out.path).parent_path().c_str(), &d);
        // Masking with 0777 keeps only the permission bits; the file must be owner read-write and
        // its folder owner-only.
        out.privateFile = (f.st_mode & 0777) == 0600 && (d.st_mode & 0777) == 0700;
      }
      return out;
    });
  }

  TempDir dir;
  PageEvents page;
  httplib::Server server;
  std::unique_ptr<FileExchange> files;
  int port = 0;
  std::thread runner;
};

TEST_F(FileExchangeHttp, AnOpenIsAnsweredByTheUploadedFileWhichIsRemovedAfterTheCall) {
  Start();
  auto outcome = OpenAsync();
  json ask = page.WaitFor("shell.file.open");
  ASSERT_FALSE(ask.is_null());
  EXPECT_EQ(ask["payload"]["title"], "축의·부의금 엑셀 파일 선택");
  // The accept value is the dialog pattern without its leading "*".
  EXPECT_EQ(ask["payload"]["accept"], ".xlsx");
  // The explicit length keeps the string from stopping at the embedded NUL, so the upload is
  // checked to be byte-exact.
  const std::string bytes("PK\x03\x04 binary \0 data", 19);
  auto up =
      Client().Post(ask["payload"]["upload"].get<std::string>(), bytes, "application/octet-stream");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);

  // get() waits for the whole thread, including the end of its scope, so the checks below see the
  // state after cleanup.
  Outcome got = outcome.get();
  ASSERT_TRUE(got.path) << got.path.error().message;
  EXPECT_EQ(got.content, bytes);
  EXPECT_TRUE(got.privateFile);
  EXPECT_FALSE(fs::exists(*got.path)) << "removed when the call ended";
  EXPECT_FALSE(fs::exists(fs::path(*got.path).parent_path()));
  EXPECT_FALSE(page.WaitFor("shell.file.closed").is_null());

  // The request is over: a second upload is refused.
  auto late = Client().Post(ask["payload"]["upload"].get<std::string>(), "x", "text/plain");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 404);
}

TEST_F(FileExchangeHttp, CancelTimeOutAndShutdownAllAnswerTheEmptyText) {
  // A 300 ms time-out keeps the unanswered case short.
  Start(std::chrono::milliseconds(300));
  {
    auto outcome = OpenAsync();
    json ask = page.WaitFor("shell.file.open");
    auto cancel = Client().Post(ask["payload"]["cancel"].get<std::string>(), "", "text/plain");
    ASSERT_TRUE(cancel);
    Outcome got = outcome.get();
    ASSERT_TRUE(got.path);
    EXPECT_EQ(*got.path, "");
  }
  {
    auto start = std::chrono::steady_clock::now();
    // Nobody answers, so Open waits out the time-out and then answers as if cancelled.
    Outcome got = OpenAsync().get();  // nobody answers
    ASSERT_TRUE(got.path);
    EXPECT_EQ(*got.path, "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  }
  {
    // After CancelAll a new Open gets the empty answer without the page being asked.
    files->CancelAll();
    Outcome got = OpenAsync().get();
    ASSERT_TRUE(got.path);
    EXPECT_EQ(*got.path, "");
  }
}

// The whole browser-mode path: a page call that saves, the offer on the event stream, and the
// download behind the token.
TEST(FileExchangeInServer, APageCallThatSavesIsFollowedByADownloadOffer) {
  BindingTable bindings;
  std::unique_ptr<WebServer> server;
  struct Exporter {
    WebServer** server;
    Result<std::string> Export() {
      auto path = (*server)->SaveFileDialog(kSave);
      if (!path) return path;
      WriteFileBytes(*path, "workbook bytes");
      return path;
    }
  };
  WebServer* raw = nullptr;
  // The binding is registered before the server exists, so the exporter holds a pointer to `raw`,
  // which is filled in before any call arrives.
  Exporter exporter{&raw};
  bindings.Add("test.Service.Export", &exporter, &Exporter::Export);
  server = std::make_unique<WebServer>(bindings, "secret-token");
  raw = server.get();
  const int port = *server->Bind(0);
  std::thread runner([&] { server->Run(); });
  while (!server->http().is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const httplib::Headers auth = {{"Authorization", "Bearer secret-token"}};

  std::promise<std::string> offered;
  // Reads the event stream until the first complete "data: …\n\n" block, then returns false to
  // stop reading; if the stream ends without one it sets "" so the future never hangs.
  std::thread stream([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    std::string buffer;
    bool done = false;
    c.Get("/api/events", auth, [&](const char* data, size_t n) {
      buffer.append(data, n);
      size_t at = buffer.find("data: ");
      size_t end = buffer.find("\n\n", at == std::string::npos ? 0 : at);
      if (at != std::string::npos && end != std::string::npos && !done) {
        done = true;
        // at + 6 skips the "data: " prefix.
        offered.set_value(buffer.substr(at + 6, end - at - 6));
        return false;
      }
      return true;
    });
    if (!done) offered.set_value("");
  });
  // Gives the stream time to connect before the call makes its offer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the stream open

  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(5, 0);
  auto call =
      c.Post("/api/call", auth, R"({"name":"test.Service.Export","args":[]})", "application/json");
  ASSERT_TRUE(call);
  const std::string path = json::parse(call->body)["result"];
  // The exports folder beside the test program may already hold the name, so a numbered one is
  // accepted too.
  EXPECT_TRUE(path.ends_with("/exports/장부.xlsx") ||
              path.find("/exports/장부 (") != std::string::npos)
      << path;

  auto text = offered.get_future();
  ASSERT_EQ(text.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  json event = json::parse(text.get());
  stream.join();
  EXPECT_EQ(event["topic"], "shell.file.download");
  const std::string url = event["payload"]["url"];

  auto anonymous = c.Get(url);
  ASSERT_TRUE(anonymous);
  // Without the header the pre-routing check answers 401 before the file route runs.
  EXPECT_EQ(anonymous->status, 401);
  auto download = c.Get(url, auth);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "workbook bytes");
  // The extended filename form carries the name in UTF-8.
  EXPECT_NE(download->get_header_value("Content-Disposition").find("filename*=UTF-8''"),
            std::string::npos);

  server->Stop();
  runner.join();
  std::error_code ec;
  fs::remove(path, ec);  // the exports folder sits beside the test program
}

}  // namespace
}  // namespace tandi::web
