// The file dialogs of browser mode, where the backend cannot show a window of its own.
//
// Save: the file goes into exports/ beside the executable, under the proposed name or, when
// that is taken, a numbered one ("name (1).xlsx") - an existing file is never overwritten.
// Once the page call that asked for it has returned and the file holds data, the page is
// offered it as a download (page event "shell.file.download" {url, name}); the file stays in
// exports/. A name reserved but never written is removed again.
//
// Open: the page is asked to let the user pick a file (page event "shell.file.open" {id,
// title, accept, upload, cancel}); the page uploads it (POST upload) or cancels (POST cancel).
// The upload lands in a private temporary file (a 0700 folder, a 0600 file) that is removed
// when the page call that asked for it returns. No answer within the time-out (ten minutes)
// is a cancel. Whatever the outcome, "shell.file.closed" {id} tells every open page to close
// its picker.
//
// Routes (registered by Routes(), behind the server's own host and token checks):
//   GET  /api/files/<id>          a saved file, as an attachment
//   POST /api/files/upload/<id>   the picked file's bytes as the body
//   POST /api/files/cancel/<id>   the user closed the picker
//
// Calls are tied to the HTTP request that runs them: the /api/call handler holds a CallScope
// while the bound method runs (on the same thread). Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/shell/shell.h"

namespace httplib {
class Server;
}

namespace tandi::web {

class FileExchange {
 public:
  // Sends one page event (a bus-event object {topic, source, payload, at}) to every page.
  using ToPage = std::function<void(const nlohmann::json& event)>;

  // `appDir` holds exports/; empty means the folder of the running executable.
  FileExchange(std::string appDir, ToPage toPage,
               std::chrono::milliseconds answerTimeout = std::chrono::minutes(10));
  ~FileExchange();  // removes uploads still present

  Result<std::string> Save(const FileDialogOptions& options);
  Result<std::string> Open(const FileDialogOptions& options);

  void Routes(httplib::Server& server);

  // Ends every waiting Open as cancelled and refuses new ones (the server is stopping).
  void CancelAll();

  struct CallState;
  // Marks the page call running on this thread; when it ends, saved files are offered and
  // uploads removed.
  class CallScope {
   public:
    explicit CallScope(FileExchange& exchange);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    FileExchange& exchange_;
    std::unique_ptr<CallState> state_;
    CallState* previous_;
  };

  const std::string& exportsDir() const { return exportsDir_; }

 private:
  struct Pending;
  struct Download {
    std::string path;
    std::string name;
  };

  void EndCall(CallState& state);
  void PageEvent(const std::string& topic, nlohmann::json payload);
  void RemoveUpload(const std::string& path);

  std::string exportsDir_;
  ToPage toPage_;
  std::chrono::milliseconds timeout_;

  std::mutex mu_;
  std::condition_variable answered_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<Pending>> pending_;  // open requests by id
  std::map<std::string, Download> downloads_;                // offered files by id
  std::set<std::string> uploads_;                            // temporary files present
};

}  // namespace tandi::web
