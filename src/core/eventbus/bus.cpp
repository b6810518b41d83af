/*
 * Publish/subscribe by topic pattern. Subscriptions live in a list guarded by mu_, and each one
 * gets an id that its returned unsubscribe closure removes. Publish stamps the event time, copies
 * the matching subscriptions under a shared lock, and then calls them after the lock is released.
 * SafeCall catches and logs anything a handler throws, so one failing handler does not stop the
 * others.
 */
#include "core/eventbus/bus.h"

#include <exception>
#include <mutex>

namespace tandi {

void to_json(nlohmann::json& j, const Event& e) {
  j = {{"topic", e.topic}, {"source", e.source}, {"payload", e.payload}, {"at", Rfc3339Nano(e.at)}};
}

Bus::Bus(std::shared_ptr<Logger> log, Clock clock) : log_(std::move(log)), clock_(std::move(clock)) {}

bool Bus::Match(std::string_view pattern, std::string_view topic) {
  if (pattern == "*") return true;
  if (pattern == topic) return true;
  // "calendar.*" matches "calendar.added" because the prefix kept is "calendar.", but it does not
  // match "calendar" itself.
  if (pattern.size() > 1 && pattern.ends_with(".*")) {
    return topic.starts_with(pattern.substr(0, pattern.size() - 1));
  }
  return false;
}

std::function<void()> Bus::Subscribe(std::string pattern, Handler handler) {
  uint64_t id;
  {
    std::unique_lock lock(mu_);
    id = ++nextId_;
    subs_.push_back({id, std::move(pattern), std::move(handler)});
  }
  // Erasing by id makes a second call do nothing. The closure holds this, so the Bus must outlive
  // it.
  return [this, id] {
    std::unique_lock lock(mu_);
    std::erase_if(subs_, [id](const Subscription& s) { return s.id == id; });
  };
}

void Bus::Publish(std::string source, std::string topic, nlohmann::json payload) {
  TimePoint at = clock_();
  std::vector<Subscription> matching;
  {
    std::shared_lock lock(mu_);
    for (const auto& s : subs_) {
      if (Match(s.pattern, topic)) matching.push_back(s);
    }
  }
  const Event event{std::move(topic), std::move(source), std::move(payload), at};
  // Handlers run without the lock, so they can subscribe or unsubscribe without deadlocking.
  for (const auto& s : matching) SafeCall(s, event);
}

void Bus::SafeCall(const Subscription& sub, const Event& event) {
  std::string error;
  try {
    sub.handler(event);
    return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "알 수 없는 오류";
  }
  if (log_) {
    log_->Error("이벤트 처리 중 오류",
                {{"topic", event.topic}, {"pattern", sub.pattern}, {"error", error}});
  }
}

}  // namespace tandi
