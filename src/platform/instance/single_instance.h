// One running copy of the program per program folder, without a session bus.
//
// The running copy holds an exclusive lock on "<folder>/.<id>.lock" and listens on the Unix
// socket "<folder>/.<id>.sock" (an abstract socket named after the id and the folder when that
// path is too long for a socket address). A second launch finds the lock taken, hands its
// command line over through the socket and ends. Both descriptors are close-on-exec, so a
// process the program starts (a browser opened for a link) never keeps the lock alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error/error.h"

namespace tandi::instance {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args)>;

  // Takes the lock for `dir`. When the lock file cannot even be created (a read-only
  // folder), the result counts as the running copy without a lock: the program should still
  // start and report its folder problem itself.
  static std::unique_ptr<SingleInstance> Acquire(const std::string& dir, std::string_view id);

  // Stops listening, removes the socket file and releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True for the running copy; false when another process holds the lock.
  bool primary() const { return primary_; }

  // Running copy: accepts hand-overs on a thread of its own. Each second launch's arguments
  // are passed to `onSecondLaunch` on that thread; with no handler they are read and dropped.
  Status Listen(Handler onSecondLaunch);

  // Second launch: sends `args` to the running copy and waits for its receipt. Retries
  // while the running copy is still starting, up to `timeout`.
  Status HandOver(const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = std::chrono::seconds(3));

 private:
  SingleInstance() = default;
  void Serve(Handler handler);

  bool primary_ = false;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::string socketFile_;  // empty for an abstract socket
  std::string address_;     // sun_path bytes (a leading NUL for an abstract socket)
  std::thread server_;
};

}  // namespace tandi::instance
