/*
 * Keeps the list of open streams and pushes each message into every client's own queue under that
 * client's mutex, waking its condition variable. The stream-wide mutex guards only the list and
 * the closed flag, and it is released before any client's mutex is taken.
 */
#include "platform/webserver/event_stream.h"

#include <algorithm>

namespace tandi::web {

std::shared_ptr<EventStream::Client> EventStream::Open() {
  auto client = std::make_shared<Client>();
  std::lock_guard lock(mu_);
  // A client opened after CloseAll starts out closed, yet is still added to the list.
  client->closed = closed_;
  clients_.push_back(client);
  return client;
}

void EventStream::Close(const std::shared_ptr<Client>& client) {
  {
    std::lock_guard lock(mu_);
    std::erase(clients_, client);
  }
  std::lock_guard lock(client->mu);
  client->closed = true;
  client->cv.notify_all();
}

void EventStream::Broadcast(const std::string& message) {
  std::vector<std::shared_ptr<Client>> targets;
  {
    std::lock_guard lock(mu_);
    targets = clients_;
  }
  for (auto& c : targets) {
    std::lock_guard lock(c->mu);
    // Once 10000 messages are waiting, the oldest is dropped.
    if (c->queue.size() >= kMaxQueued) c->queue.pop_front();
    c->queue.push_back(message);
    c->cv.notify_all();
  }
}

void EventStream::CloseAll() {
  std::vector<std::shared_ptr<Client>> targets;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // The swap empties the list, so later Broadcasts reach no one.
    targets.swap(clients_);
  }
  for (auto& c : targets) {
    std::lock_guard lock(c->mu);
    c->closed = true;
    c->cv.notify_all();
  }
}

}  // namespace tandi::web
