// Fan-out of page events to the open Server-Sent-Event streams. Each stream has its own
// bounded queue, so a stalled browser tab cannot make memory grow without limit.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tandi::web {

class EventStream {
 public:
  struct Client {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;
  };

  std::shared_ptr<Client> Open();
  void Close(const std::shared_ptr<Client>& client);
  // Queues one message for every open stream.
  void Broadcast(const std::string& message);
  // Ends every stream (at shutdown).
  void CloseAll();

  static constexpr size_t kMaxQueued = 10000;

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Client>> clients_;
  bool closed_ = false;
};

}  // namespace tandi::web
