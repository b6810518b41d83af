// The in-process event bus. Services publish every change they store; the bridge forwards
// every event to the page. Delivery is synchronous on the publisher's thread, outside the
// lock, in subscription order; a handler that throws is logged and skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/logger.h"
#include "core/time/time.h"

namespace tandi {

struct Event {
  std::string topic;
  std::string source;
  nlohmann::json payload;
  TimePoint at;
};

// {"topic", "source", "payload", "at"} with `at` in RFC 3339 with up to nine fractional digits.
void to_json(nlohmann::json& j, const Event& e);

class Bus {
 public:
  using Handler = std::function<void(const Event&)>;

  // log may be null (failing handlers are then not reported).
  explicit Bus(std::shared_ptr<Logger> log, Clock clock = SystemClock());

  // Returns the operation that removes this subscription; calling it again does nothing.
  std::function<void()> Subscribe(std::string pattern, Handler handler);
  void Publish(std::string source, std::string topic, nlohmann::json payload);

  // "*" matches all; an exact topic matches itself; "x.*" matches topics starting with "x.".
  static bool Match(std::string_view pattern, std::string_view topic);

 private:
  struct Subscription {
    uint64_t id;
    std::string pattern;
    Handler handler;
  };
  void SafeCall(const Subscription& sub, const Event& event);

  std::shared_mutex mu_;
  std::vector<Subscription> subs_;
  uint64_t nextId_ = 0;
  std::shared_ptr<Logger> log_;
  Clock clock_;
};

}  // namespace tandi
