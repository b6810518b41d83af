/*
 * Lets server code save and open files through the browser page. Save reserves a unique name in
 * the exports folder, and when the call ends, each written file is announced to the page as a
 * download. Open posts a page event and blocks until the page uploads or cancels, or until the
 * time-out or CancelAll. A CallScope on the calling thread collects what one call reserved and
 * received; its destructor publishes the saves and deletes the uploads. The routes, pending
 * requests, downloads and upload set all share mu_ and answered_.
 */
#include "platform/webserver/file_exchange.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text/random_hex.h"
#include "core/time/time.h"

namespace tandi::web {

struct FileExchange::CallState {
  // Paths whose names Save reserved during this call; EndCall publishes or removes each one.
  std::vector<std::string> saved;    // names reserved in exports/
  // Upload paths that Open returned during this call; EndCall deletes them.
  std::vector<std::string> uploads;  // temporary files handed out
};

struct FileExchange::Pending {
  // Set once, by an upload or a cancel; the routes check it so that only the first answer counts.
  bool done = false;
  std::string path;  // "" = cancelled
};

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The CallScope active on this thread, or null; Save and Open record into it.
thread_local FileExchange::CallState* tCall = nullptr;

// Falls back to the working directory when /proc/self/exe cannot be read.
std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path().string() : exe.parent_path().string();
}

// The proposed name as a plain file name: no folders, no control characters, never "" or
// a dot name, and ending in the filter's extension.
std::string FileNameFor(const FileDialogOptions& options) {
  // For example, "reports/Jan" with the filter "*.xlsx" becomes "Jan.xlsx", and ".xlsx" alone
  // becomes "_.xlsx".
  std::string name = options.defaultName;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // Only bytes below 0x20 are removed; DEL and non-ASCII bytes stay.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (name.empty() || name == "." || name == "..") name = "내보내기";
  std::string ext;
  // Only a pattern such as "*.xlsx" yields an extension (".xlsx"); any other pattern adds none.
  if (options.filterPattern.starts_with("*.")) ext = options.filterPattern.substr(1);
  if (!ext.empty()) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The comparison ignores case, so "A.XLSX" keeps its name unchanged.
    if (!lower.ends_with(ext)) name += ext;
  }
  if (name.starts_with('.')) name = "_" + name;  // never a hidden file
  return name;
}

// "a.xlsx" -> "a (n).xlsx"
std::string Numbered(const std::string& name, int n) {
  // The number goes before the last dot, or at the end when there is no dot or only a leading one;
  // "a.b.xlsx" with n = 2 becomes "a.b (2).xlsx".
  if (n == 0) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

// Content-Disposition for a file name of any characters: an ASCII fallback and the UTF-8 name.
std::string Disposition(const std::string& name) {
  std::string ascii;
  std::string encoded;
  for (unsigned char c : name) {
    // Quotes, backslash, percent, semicolon, control bytes and non-ASCII bytes become '_' in the
    // quoted fallback, so a three-byte Korean character turns into "___".
    bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%' && c != ';';
    ascii += plain ? static_cast<char>(c) : '_';
    // The filename* form keeps letters, digits, '.', '-' and '_' and percent-encodes every other
    // byte, so UTF-8 names come through intact.
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", ascii, encoded);
}

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // error_handler_t::replace substitutes invalid UTF-8 in strings instead of throwing.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

}  // namespace

FileExchange::FileExchange(std::string appDir, ToPage toPage,
                           std::chrono::milliseconds answerTimeout)
    : exportsDir_((fs::path(appDir.empty() ? ExecutableDir() : appDir) / "exports").string()),
      toPage_(std::move(toPage)),
      timeout_(answerTimeout) {}

FileExchange::~FileExchange() {
  // Wakes any Open still waiting before the remaining uploads are removed.
  CancelAll();
  std::set<std::string> left;
  {
    std::lock_guard lock(mu_);
    left.swap(uploads_);
  }
  // What is left here are uploads returned by an Open outside any CallScope.
  for (const auto& path : left) RemoveUpload(path);
}

void FileExchange::PageEvent(const std::string& topic, json payload) {
  // With no sink, events are dropped, and Open then waits out its full time-out.
  if (!toPage_) return;
  toPage_({{"topic", topic},
           {"source", "shell"},
           {"payload", std::move(payload)},
           {"at", Rfc3339Nano(std::chrono::system_clock::now())}});
}

Result<std::string> FileExchange::Save(const FileDialogOptions& options) {
  std::error_code ec;
  fs::create_directories(exportsDir_, ec);
  if (ec) return Fail(fmt::format("내보내기 폴더를 만들 수 없습니다: {}", ec.message()));
  const std::string name = FileNameFor(options);
  // Tries "name", then "name (1)", and so on up to "name (9999)".
  for (int n = 0; n < 10000; ++n) {
    std::string path = (fs::path(exportsDir_) / Numbered(name, n)).string();
    // Creating the file exclusively reserves the name against concurrent saves.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      // Outside a CallScope, the reserved file is never published or removed.
      if (tCall) tCall->saved.push_back(path);
      return path;
    }
    // Any error other than an existing name ends the search at once.
    if (errno != EEXIST) {
      return Fail(fmt::format("내보낼 파일을 만들 수 없습니다: {}", std::strerror(errno)));
    }
  }
  return Fail("같은 이름의 파일이 너무 많습니다. exports 폴더를 정리해주세요.");
}

Result<std::string> FileExchange::Open(const FileDialogOptions& options) {
  const std::string id = text::RandomHex(16);
  auto request = std::make_shared<Pending>();
  {
    std::lock_guard lock(mu_);
    // After CancelAll, Open returns "" straight away, as if cancelled, and posts no event.
    if (stopping_) return std::string();
    // Registered before the event goes out, so an answer that arrives at once finds its request.
    pending_[id] = request;
  }
  std::string accept;
  if (options.filterPattern.starts_with("*.")) accept = options.filterPattern.substr(1);
  PageEvent("shell.file.open", {{"id", id},
                                {"title", options.title},
                                {"filterName", options.filterName},
                                {"accept", accept},
                                {"upload", "/api/files/upload/" + id},
                                {"cancel", "/api/files/cancel/" + id}});
  std::string path;
  {
    std::unique_lock lock(mu_);
    // Waits for an upload, a cancel, CancelAll or the time-out; a spurious wake-up just rechecks
    // the predicate.
    answered_.wait_for(lock, timeout_, [&] { return request->done || stopping_; });
    // Erased under the same lock, so an upload that finishes later finds no request and removes
    // its own file.
    pending_.erase(id);
    // A time-out or CancelAll leaves done false and gives ""; a cancel sets done with an empty
    // path, which also gives "".
    if (request->done) path = request->path;
  }
  // Sent in every case, so the page can close its picker.
  PageEvent("shell.file.closed", {{"id", id}});
  if (!path.empty()) {
    if (tCall) {
      tCall->uploads.push_back(path);
    }  // else: removed when the exchange goes away
  }
  return path;
}

void FileExchange::CancelAll() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  answered_.notify_all();
}

void FileExchange::RemoveUpload(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  // Removing the folder only succeeds once it is empty, that is, after the file itself is gone.
  fs::remove(fs::path(path).parent_path(), ec);  // its private folder
}

FileExchange::CallScope::CallScope(FileExchange& exchange)
    : exchange_(exchange), state_(std::make_unique<CallState>()), previous_(tCall) {
  // Scopes nest: the destructor restores the previous one.
  tCall = state_.get();
}

FileExchange::CallScope::~CallScope() {
  // Restored before EndCall, so nothing EndCall does is recorded into the finished state.
  tCall = previous_;
  exchange_.EndCall(*state_);
}

void FileExchange::EndCall(CallState& state) {
  for (const auto& path : state.saved) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // Empty or missing files were reserved but never written; they are removed instead of being
    // offered.
    if (ec || size == 0) {
      fs::remove(path, ec);  // reserved but never written (cancelled or failed)
      continue;
    }
    // Each published file gets its own id, and downloads_ keeps that entry for as long as the
    // exchange exists.
    const std::string id = text::RandomHex(16);
    const std::string name = fs::path(path).filename().string();
    {
      std::lock_guard lock(mu_);
      downloads_[id] = Download{path, name};
    }
    PageEvent("shell.file.download", {{"id", id}, {"url", "/api/files/" + id}, {"name", name}});
  }
  for (const auto& path : state.uploads) {
    {
      std::lock_guard lock(mu_);
      // Erased from the set first, so the destructor does not try to remove it again.
      uploads_.erase(path);
    }
    RemoveUpload(path);
  }
}

void FileExchange::Routes(httplib::Server& server) {
  server.Get(R"(/api/files/([0-9a-f]{32}))",
             [this](const httplib::Request& req, httplib::Response& res) {
               Download file;
               {
                 std::lock_guard lock(mu_);
                 // The lock is held only to copy the entry; the file is read without it.
                 auto it = downloads_.find(req.matches[1].str());
                 if (it == downloads_.end()) {
                   SendJson(res, 404, {{"error", "내려받을 파일이 없습니다."}});
                   return;
                 }
                 file = it->second;
               }
               // The file may have gone since it was published; that case also answers 404.
               std::ifstream in(file.path, std::ios::binary);
               if (!in) {
                 SendJson(res, 404, {{"error", "내려받을 파일이 없습니다."}});
                 return;
               }
               std::ostringstream body;
               body << in.rdbuf();
               res.set_header("Content-Disposition", Disposition(file.name));
               res.set_header("Cache-Control", "no-store");
               // The content type is always the spreadsheet type, whatever the file holds.
               res.set_content(body.str(),
                               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
             });

  server.Post(R"(/api/files/upload/([0-9a-f]{32}))", [this](const httplib::Request& req,
                                                            httplib::Response& res) {
    const std::string id = req.matches[1].str();
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(id);
      // Checked before writing, so a stale or finished request costs no temporary file.
      if (it == pending_.end() || it->second->done) {
        SendJson(res, 404, {{"error", "파일 선택 요청이 없거나 이미 끝났습니다."}});
        return;
      }
    }
    // A folder only this user can enter, holding a file only this user can read.
    std::string dirTemplate = (fs::temp_directory_path() / "tandi-upload-XXXXXX").string();
    // mkdtemp replaces the six X characters and creates the folder with mode 0700.
    if (!mkdtemp(dirTemplate.data())) {
      SendJson(res, 500,
               {{"error", fmt::format("임시 파일을 만들 수 없습니다: {}", std::strerror(errno))}});
      return;
    }
    const std::string path = (fs::path(dirTemplate) / "upload.xlsx").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    size_t off = 0;
    // Writes the whole body, retrying after EINTR and continuing after short writes.
    while (written && off < req.body.size()) {
      ssize_t n = ::write(fd, req.body.data() + off, req.body.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        written = false;
      else
        off += static_cast<size_t>(n);
    }
    // A failed close counts as a failed write.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
      // When open itself failed, only the empty folder is removed.
      RemoveUpload(path);
      SendJson(res, 500, {{"error", "올린 파일을 저장할 수 없습니다."}});
      return;
    }
    bool taken = false;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(id);
      // Checked again, because the request may have timed out, been cancelled or been answered
      // while the body was being written.
      if (it != pending_.end() && !it->second->done) {
        it->second->done = true;
        it->second->path = path;
        // Recorded so that the destructor can remove the file if no call claims it.
        uploads_.insert(path);
        taken = true;
        answered_.notify_all();
      }
    }
    if (!taken) {  // answered or timed out meanwhile
      RemoveUpload(path);
      SendJson(res, 404, {{"error", "파일 선택 요청이 없거나 이미 끝났습니다."}});
      return;
    }
    SendJson(res, 200, {{"ok", true}});
  });

  server.Post(R"(/api/files/cancel/([0-9a-f]{32}))",
              [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mu_);
                auto it = pending_.find(req.matches[1].str());
                // An unknown or finished id still gets ok, so repeating a cancel changes nothing.
                if (it != pending_.end() && !it->second->done) {
                  it->second->done = true;
                  answered_.notify_all();
                }
                SendJson(res, 200, {{"ok", true}});
              });
}

}  // namespace tandi::web
