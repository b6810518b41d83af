/*
 * Tests for the event bus: first the pattern rule by table, then delivery through Subscribe and
 * Publish. The delivery tests cover order, nesting, removal during delivery, failing handlers and
 * unsubscribe handles. Each test builds its own Bus, mostly without a logger, and keeps the
 * returned unsubscribe functions alive in locals.
 */
#include "core/eventbus/bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace tandi {
namespace {

TEST(BusMatchTest, PatternRule) {
  struct Case {
    const char* pattern;
    const char* topic;
    bool match;
  };
  // Only a whole "*" and a trailing ".*" act as wildcards, so "a*" matches only itself and
  // "*.created" never matches. "received.*" needs the dot after the prefix, so "received" and
  // "receivedcreated" fail while "received." passes.
  const Case cases[] = {
      {"*", "received.created", true},
      {"*", "", true},
      {"received.created", "received.created", true},
      {"received.*", "received.created", true},
      {"received.*", "received.a.b", true},
      {"received.*", "received.", true},
      {"received.*", "received", false},
      {"received.*", "receivedcreated", false},
      {"a*", "a*", true},
      {"a*", "ab", false},
      {".*", ".x", true},
      {".*", "x", false},
      {"received.created", "received.updated", false},
      {"*.created", "received.created", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bus::Match(c.pattern, c.topic), c.match) << c.pattern << " vs " << c.topic;
  }
}

TEST(BusTest, DeliversInSubscriptionOrderWithOneSharedEvent) {
  Bus bus(nullptr, FixedClock(LocalTime(2025, 3, 1, 14, 5, 9)));
  std::vector<std::string> seen;
  auto u1 = bus.Subscribe("received.*", [&](const Event& e) { seen.push_back("a:" + e.topic); });
  auto u2 = bus.Subscribe("sent.*", [&](const Event& e) { seen.push_back("b:" + e.topic); });
  auto u3 = bus.Subscribe("*", [&](const Event& e) {
    seen.push_back("c:" + e.source);
    EXPECT_EQ(e.payload["id"], 7);
  });
  // Only the first and third subscriptions match "received.created" and "sent.*" is skipped, so
  // exactly two entries are expected, in subscription order.
  bus.Publish("myevent", "received.created", {{"id", 7}});
  EXPECT_EQ(seen, (std::vector<std::string>{"a:received.created", "c:myevent"}));

  // A hand-built event at 120 ms: trailing zeros of the fraction are dropped, giving ".12". Only
  // the first 22 characters are compared because the zone offset that follows depends on the
  // machine's time zone.
  Event e{"t", "s", {{"k", "v"}}, LocalTime(2025, 3, 1, 14, 5, 9) + std::chrono::milliseconds(120)};
  nlohmann::json j = e;
  EXPECT_EQ(j["topic"], "t");
  EXPECT_EQ(j["source"], "s");
  EXPECT_EQ(j["payload"]["k"], "v");
  EXPECT_EQ(j["at"].get<std::string>().substr(0, 22), "2025-03-01T14:05:09.12");
}

TEST(BusTest, UnsubscribedDuringDeliveryStillGetsThatEventButNoLaterOne) {
  Bus bus(nullptr);
  int first = 0, second = 0;
  std::function<void()> unsubscribeSecond;
  auto u1 = bus.Subscribe("*", [&](const Event&) {
    ++first;
    // Removes the second subscription while the first event is being delivered. The expected
    // counts say the second handler still runs for that event but not for the next one.
    unsubscribeSecond();
  });
  unsubscribeSecond = bus.Subscribe("*", [&](const Event&) { ++second; });
  bus.Publish("s", "t", nullptr);
  bus.Publish("s", "t", nullptr);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  unsubscribeSecond();  // a second call finds nothing and does nothing
}

TEST(BusTest, InnerPublicationIsDeliveredBeforeTheOuterGoesOn) {
  Bus bus(nullptr);
  std::vector<std::string> order;
  auto u1 = bus.Subscribe("*", [&](const Event& e) {
    order.push_back("1:" + e.topic);
    // Publishing from inside a handler runs the whole inner delivery before the outer one
    // continues, which works because handlers are called outside the lock.
    if (e.topic == "outer") bus.Publish("s", "inner", nullptr);
  });
  auto u2 = bus.Subscribe("*", [&](const Event& e) { order.push_back("2:" + e.topic); });
  bus.Publish("s", "outer", nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"1:outer", "1:inner", "2:inner", "2:outer"}));
}

TEST(BusTest, FailingHandlerIsLoggedAndTheOthersStillRun) {
  testing::TempDir dir;
  std::FILE* file = std::fopen(dir.File("log").c_str(), "w+");
  auto log = std::make_shared<Logger>(nullptr, file);
  Bus bus(log);
  std::vector<int> ran;
  auto u1 = bus.Subscribe("*", [&](const Event&) { ran.push_back(1); });
  auto u2 = bus.Subscribe("x.*", [&](const Event&) { throw std::runtime_error("고장"); });
  auto u3 = bus.Subscribe("*", [&](const Event&) { ran.push_back(3); });
  bus.Publish("s", "x.y", nullptr);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));

  std::rewind(file);
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, file);
  std::fclose(file);
  std::string text(buf, n);
  // The message holds a space and is quoted, while the pattern, the topic and the non-ASCII error
  // text stay bare. Exactly one line break means one record for the one failing handler.
  EXPECT_NE(text.find("level=ERROR msg=\"이벤트 처리 중 오류\" topic=x.y pattern=x.* error=고장\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(BusTest, IdsAreNeverReused) {
  Bus bus(nullptr);
  std::vector<int> seen;
  auto u1 = bus.Subscribe("*", [&](const Event&) { seen.push_back(1); });
  auto u2 = bus.Subscribe("*", [&](const Event&) { seen.push_back(2); });
  u1();
  auto u3 = bus.Subscribe("*", [&](const Event&) { seen.push_back(3); });
  // A second call on the handle of a removed subscription must leave the newer one alone, so
  // removal cannot depend on a reused id or on a position in the list.
  u1();  // must not remove the newer subscription
  bus.Publish("s", "t", nullptr);
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
}

}  // namespace
}  // namespace tandi
