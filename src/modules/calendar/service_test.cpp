/*
 * Tests the calendar service and module against a local HTTP server that serves an iCal feed, a
 * failing feed and an events API, with the clock fixed at 2025-03-10 09:30 local. Each test gets a
 * fresh ledger fixture (database, bus and event recorder) and a service whose key path, clock,
 * request limit, API host and browser launcher all point at things the test owns. Helpers read the
 * cache and config tables directly, so tests check what was stored and not only what the service
 * returns. The module tests reuse the same setup to drive the bindings and the delayed start-up
 * sync.
 */
#include "modules/calendar/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "modules/calendar/module.h"
#include "modules/calendar/test_feed_server.h"
#include "tests/support/test_support.h"

namespace tandi::calendar {
namespace {

using testing::FeedServer;

// Every service in these tests reads this as "now", so today is 2025-03-10 and every D-day below
// is counted from it.
const TimePoint kNow = LocalTime(2025, 3, 10, 9, 30, 0);
// The same instant as text, which the service writes to updated_at and last_sync_at.
constexpr const char* kStamp = "2025-03-10 09:30:00";

// Builds a minimal iCalendar body with CRLF line ends, one VEVENT per inner vector with its
// property lines copied as given; Feed({}) is a calendar with no events.
std::string Feed(const std::vector<std::vector<std::string>>& events) {
  std::string out = "BEGIN:VCALENDAR\r\n";
  for (const auto& ev : events) {
    out += "BEGIN:VEVENT\r\n";
    for (const auto& l : ev) out += l + "\r\n";
    out += "END:VEVENT\r\n";
  }
  return out + "END:VCALENDAR\r\n";
}

// One calendar_events_cache row as text, compared field by field with the defaulted ==.
struct CacheRow {
  std::string id, title, date, location, description, source, updatedAt;
  bool operator==(const CacheRow&) const = default;
};

class CalendarServiceTest : public tandi::testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    StartServer();
    ServiceOptions options;
    // The sealing key lives under the test's temporary folder, so SaveConfig creates it there and
    // not in the real home.
    options.keyPath = dir.File("home/.config/tandi/credential.key");
    options.clock = FixedClock(kNow);
    options.requestLimit = std::chrono::milliseconds(2000);
    // Sending API calls to the local server lets the API mode be tested without the network.
    options.apiBase = srv.Url();
    // Records each address instead of starting a browser; launcherFails makes it answer an error
    // so the wrapped message can be checked.
    options.launcher = [this](const std::string& url) -> Status {
      opened.push_back(url);
      if (launcherFails) return Fail("xdg-open 프로그램을 찾을 수 없습니다.");
      return Ok();
    };
    // Kept so other services in a test can share this key and read what this one sealed.
    keyPath = options.keyPath;
    service = std::make_shared<Service>(db, bus, options);
  }

  // Serves `feed` at /private/feed.ics until changed.
  void ServeFeed(std::string feed) {
    // The handler reads currentFeed on the server's thread, so both sides take feedMu.
    std::lock_guard lock(feedMu);
    currentFeed = std::move(feed);
  }
  // One local server per test: the iCal feed, a failing feed and the events API.
  void StartServer() {
    srv.server().Get("/private/feed.ics", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(feedMu);
      res.set_content(currentFeed, "text/calendar");
    });
    // Answers 500 with no body, to drive the HTTP error path.
    srv.server().Get("/broken.ics", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
    });
    // Any calendar ID matches; the answer is one event dated the day after kNow, so an API sync
    // fetches exactly one.
    srv.server().Get(R"(/calendar/v3/calendars/.*)",
                     [](const httplib::Request&, httplib::Response& res) {
                       res.set_content(
                           R"({"items": [{"id": "api1", "summary": "조문",
                                         "start": {"dateTime": "2025-03-11T10:00:00+09:00"}}]})",
                           "application/json");
                     });
    // Handlers must be registered before Start, which begins listening.
    srv.Start();
  }

  std::vector<CacheRow> Cache() {
    // ORDER BY rowid gives insertion order, so comparisons also check the order in which a sync
    // wrote the rows.
    auto rows = db->With([](Conn& c) {
      return c.Query(
          "SELECT id, title, event_date, location, description, source, updated_at "
          "FROM calendar_events_cache ORDER BY rowid",
          [](const Stmt& s) {
            return CacheRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3),
                            s.Text(4), s.Text(5), s.Text(6)};
          });
    });
    // A failed query fails the test but still returns an empty list, so the caller can go on
    // comparing.
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<CacheRow>{};
  }

  std::map<std::string, std::string> StoredConfig() {
    auto rows = db->With([](Conn& c) {
      return c.Query("SELECT key, value FROM calendar_config", [](const Stmt& s) {
        return std::pair<std::string, std::string>{s.Text(0), s.Text(1)};
      });
    });
    EXPECT_TRUE(rows);
    // Turned into a map so whole-config comparisons ignore row order; operator[] on a missing key
    // yields an empty string.
    return rows ? std::map<std::string, std::string>(rows->begin(), rows->end())
                : std::map<std::string, std::string>{};
  }

  // Writes a cache row directly, bypassing any sync, with the ID in its title and source
  // google_ical.
  void InsertCache(const std::string& id, const std::string& date) {
    auto r = db->With([&](Conn& c) {
      return c.Exec(
          "INSERT INTO calendar_events_cache (id, title, event_date, location, description, "
          "source, updated_at) VALUES (?, ?, ?, '', '', 'google_ical', ?)",
          id, "결혼식 " + id, date, kStamp);
    });
    ASSERT_TRUE(r) << r.error().message;
  }

  std::mutex feedMu;
  std::string currentFeed = Feed({});
  std::vector<std::string> opened;
  bool launcherFails = false;
  std::string keyPath;
  std::shared_ptr<Service> service;
  FeedServer srv;  // last, so it stops before the members its handlers use go away
};

TEST_F(CalendarServiceTest, NewDatabaseReadsTheDefaults) {
  SyncConfig cfg = service->GetConfig();
  // syncCount is 0 because the empty cache has no rows.
  EXPECT_EQ(nlohmann::json(cfg), (nlohmann::json{{"mode", "none"},
                                                 {"icalUrl", ""},
                                                 {"apiKey", ""},
                                                 {"calendarId", "primary"},
                                                 {"lastSyncAt", ""},
                                                 {"lastSyncMsg", ""},
                                                 {"syncCount", 0}}));
  // Once the database is closed the defaults still come back, without an error.
  db->Close();
  EXPECT_EQ(service->GetConfig().mode, "none");
}

TEST_F(CalendarServiceTest, SaveConfigStoresTrimmedSealedValues) {
  const std::string url = "https://calendar.example/ical/private-abc123/basic.ics";
  // The calendar ID is only blanks: it is not empty, so it is not replaced by "primary", and
  // trimming then leaves it empty.
  ASSERT_TRUE(service->SaveConfig("ical", "  " + url + "\n", "\tAIzaSecretKey ", "   "));

  SyncConfig cfg = service->GetConfig();
  EXPECT_EQ(cfg.mode, "ical");
  EXPECT_EQ(cfg.icalUrl, url);
  EXPECT_EQ(cfg.apiKey, "AIzaSecretKey");
  EXPECT_EQ(cfg.calendarId, "primary");  // blanks are stored empty and read back as "primary"

  auto stored = StoredConfig();
  EXPECT_EQ(stored["calendar_id"], "");
  for (const char* key : {"ical_url", "api_key"}) {
    // Both secret values are stored sealed behind a version prefix, and neither the address's
    // private part nor the key appears in the stored text.
    EXPECT_TRUE(stored[key].starts_with("tandi-sealed:v1:")) << key;
    EXPECT_EQ(stored[key].find("private-abc123"), std::string::npos);
    EXPECT_EQ(stored[key].find("AIzaSecretKey"), std::string::npos);
  }
  // SaveConfig on its own never writes the last-sync keys.
  EXPECT_EQ(stored.count("last_sync_at"), 0u);

  // An empty mode becomes "none", and an empty calendar ID is stored as "primary" itself.
  ASSERT_TRUE(service->SaveConfig("", "", "", ""));
  cfg = service->GetConfig();
  EXPECT_EQ(cfg.mode, "none");
  EXPECT_EQ(cfg.icalUrl, "");
  EXPECT_EQ(cfg.calendarId, "primary");
  EXPECT_EQ(StoredConfig()["calendar_id"], "primary");

  // One event per save, carrying the stored mode rather than the argument: the second payload is
  // "none" though the mode passed was "".
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "calendar.config.updated");
  EXPECT_EQ(events[0].source, "calendar");
  EXPECT_EQ(events[0].payload, "ical");
  EXPECT_EQ(events[1].payload, "none");
}

TEST_F(CalendarServiceTest, PlainValuesStoredEarlierStillRead) {
  // Values written without sealing are read back as they are, and an unknown key is ignored.
  auto r = db->With([](Conn& c) {
    return c.Exec(
        "INSERT INTO calendar_config (key, value) VALUES ('mode', 'api'), ('api_key', 'plainKey'), "
        "('ical_url', 'https://old.example/feed.ics'), ('calendar_id', 'me@gmail.com'), "
        "('unknown', 'x')");
  });
  ASSERT_TRUE(r) << r.error().message;
  SyncConfig cfg = service->GetConfig();
  EXPECT_EQ(cfg.mode, "api");
  EXPECT_EQ(cfg.apiKey, "plainKey");
  EXPECT_EQ(cfg.icalUrl, "https://old.example/feed.ics");
  EXPECT_EQ(cfg.calendarId, "me@gmail.com");
}

TEST_F(CalendarServiceTest, SaveConfigFailsWholeWhenTheKeyCannotBeMade) {
  // This working save sets the state that the failing save below must leave untouched.
  ASSERT_TRUE(service->SaveConfig("ical", "https://a.example/feed.ics", "", ""));
  // The key folder's place is taken by a file: no key, no save, and nothing half-written.
  ServiceOptions options;
  options.keyPath = dir.File("blocker/credential.key");
  std::ofstream(dir.File("blocker")) << "x";
  Service broken(db, bus, options);
  recorder->Clear();
  // Key creation fails before anything is written, so neither the mode nor the calendar ID changes
  // and no event is published.
  auto st = broken.SaveConfig("api", "", "newKey", "other");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message.starts_with("자격 증명을 보호하지 못했습니다: "));
  EXPECT_EQ(service->GetConfig().mode, "ical");
  EXPECT_EQ(service->GetConfig().calendarId, "primary");
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CalendarServiceTest, TestAndSyncChecksItsArgumentsFirst) {
  struct Case {
    std::string mode, url, key, id, error;
  };
  // Missing values are checked per mode, and the mode is matched exactly, so "ICAL" is as unknown
  // as "caldav".
  const Case cases[] = {
      {"api", "", "", "primary", "Google Calendar API Key를 입력해주세요."},
      {"ical", "", "key", "", "iCal 비공개 URL을 입력해주세요."},
      {"caldav", "x", "y", "z", "지원하지 않는 연동 방식입니다: caldav"},
      {"ICAL", "x", "", "", "지원하지 않는 연동 방식입니다: ICAL"},
  };
  for (const auto& c : cases) {
    auto r = service->TestAndSync(c.mode, c.url, c.key, c.id);
    ASSERT_FALSE(r) << c.mode;
    EXPECT_EQ(r.error().message, c.error);
  }
  // Storing mode "none" together with an address shows that a no-link test hands back the stored
  // configuration untouched.
  ASSERT_TRUE(service->SaveConfig("none", "https://kept.example/feed.ics", "", ""));
  recorder->Clear();
  // Mode "none" or "" succeeds without fetching or saving: the given address is ignored and no
  // event is published.
  for (const char* mode : {"none", ""}) {
    auto r = service->TestAndSync(mode, "https://other.example", "k", "c");
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ(r->icalUrl, "https://kept.example/feed.ics");
  }
  EXPECT_TRUE(recorder->events().empty());

  // With the stored mode "none", SyncNow refuses instead of syncing.
  auto now = service->SyncNow();
  ASSERT_FALSE(now);
  EXPECT_EQ(now.error().message,
            "구글 캘린더 연동이 설정되어 있지 않습니다. 설정에서 먼저 연동해 주세요.");
}

TEST_F(CalendarServiceTest, SuccessfulSyncReplacesTheCacheAndRecordsIt) {
  // old lies before today and m1 is not kept by the feed reader, so three events are fetched: w1
  // and both dup entries.
  ServeFeed(Feed({
      {"UID:old", "SUMMARY:결혼식", "DTSTART;VALUE=DATE:20250309"},
      {"UID:w1", "SUMMARY:결혼식", "DTSTART;VALUE=DATE:20250310", "LOCATION:서울",
       "DESCRIPTION:본식"},
      {"UID:dup", "SUMMARY:돌잔치", "DTSTART:20250315T120000"},
      {"UID:dup", "SUMMARY:칠순", "DTSTART:20250316T120000"},
      {"UID:m1", "SUMMARY:회의", "DTSTART:20250317"},
  }));
  // A stale row the sync must remove, although its date is still ahead.
  InsertCache("stale", "2025-04-01");

  auto r = service->TestAndSync("ical", srv.Url("/private/feed.ics"), "", "");
  ASSERT_TRUE(r) << r.error().message;
  const std::string msg = "성공: 경조사 관련 일정 3건을 가져왔습니다.";
  EXPECT_EQ(r->syncCount, 3);  // the fetched events, the duplicate included
  EXPECT_EQ(r->lastSyncAt, kStamp);
  EXPECT_EQ(r->lastSyncMsg, msg);
  EXPECT_EQ(r->mode, "ical");
  EXPECT_EQ(r->icalUrl, srv.Url("/private/feed.ics"));

  // The cache holds each ID once: of the two dup events only the first, dated 2025-03-15, is
  // stored, so two rows remain against three fetched.
  EXPECT_EQ(Cache(), (std::vector<CacheRow>{
                         {"w1", "결혼식", "2025-03-10", "서울", "본식", "google_ical", kStamp},
                         {"dup", "돌잔치", "2025-03-15", "", "", "google_ical", kStamp},
                     }));
  auto stored = StoredConfig();
  EXPECT_EQ(stored["last_sync_at"], kStamp);
  EXPECT_EQ(stored["last_sync_msg"], msg);
  EXPECT_EQ(service->GetConfig().syncCount, 2);  // later reads count the stored rows

  auto events = recorder->events();
  // The save inside the sync publishes config.updated before calendar.synced, whose payload is the
  // fetched count, 3.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "calendar.config.updated");
  EXPECT_EQ(events[0].payload, "ical");
  EXPECT_EQ(events[1].topic, "calendar.synced");
  EXPECT_EQ(events[1].source, "calendar");
  EXPECT_EQ(events[1].payload, 3);

  // The next sync replaces the cache whole, even with nothing to keep.
  ServeFeed(Feed({{"UID:m2", "SUMMARY:회의", "DTSTART:20250317"}}));
  // SyncNow reuses the stored ical address; the feed now holds only an event the reader drops, so
  // zero are fetched, the cache is emptied and the message still records success.
  auto again = service->SyncNow();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->syncCount, 0);
  EXPECT_TRUE(Cache().empty());
  EXPECT_EQ(StoredConfig()["last_sync_msg"], "성공: 경조사 관련 일정 0건을 가져왔습니다.");
}

TEST_F(CalendarServiceTest, FailedSyncLeavesEverythingAsItWas) {
  ServeFeed(Feed({{"UID:w1", "SUMMARY:결혼식", "DTSTART:20250320"}}));
  const std::string good = srv.Url("/private/feed.ics");
  // A first successful sync gives a stored config and cache to compare against.
  ASSERT_TRUE(service->TestAndSync("ical", good, "", ""));
  auto configBefore = StoredConfig();
  auto cacheBefore = Cache();
  recorder->Clear();

  struct Case {
    std::string mode, url, key, error;
  };
  // Covers an HTTP error status, an address that is not http, and an API host that cannot be
  // called; each error only has to start with the given text.
  const Case cases[] = {
      {"ical", srv.Url("/broken.ics"), "", "iCal 서버 응답 오류 (HTTP 500)"},
      {"ical", "file:///etc/passwd", "", "iCal 주소에 연결할 수 없습니다: "},
      {"api", "", "newKey", "구글 캘린더 API 호출 실패: "},
  };
  // The API host of this service answers nothing useful for the third case.
  ServiceOptions options;
  options.keyPath = keyPath;
  options.clock = FixedClock(kNow);
  options.apiBase = "ftp://127.0.0.1";
  // Shares the key path, clock and database, so only the API host differs from the main service.
  Service other(db, bus, options);
  for (const auto& c : cases) {
    auto r = (c.mode == "api" ? other : *service).TestAndSync(c.mode, c.url, c.key, "x");
    ASSERT_FALSE(r) << c.url;
    EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
    // Checked after every case: a failed sync neither saves its arguments nor touches the cache or
    // the last-sync keys.
    EXPECT_EQ(StoredConfig(), configBefore);
    EXPECT_EQ(Cache(), cacheBefore);
  }
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CalendarServiceTest, OverlappingSyncsEachLeaveAWholeCache) {
  ServeFeed(Feed({{"UID:a", "SUMMARY:결혼식", "DTSTART:20250320"},
                  {"UID:b", "SUMMARY:돌잔치", "DTSTART:20250321"}}));
  const std::string url = srv.Url("/private/feed.ics");
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // Four syncs of the same feed run at once alongside cache reads; because each replaces the whole
  // cache in one transaction, the last commit leaves its two rows in order, with no duplicates and
  // no mixture.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (service->TestAndSync("ical", url, "", "")) ++ok;
      (void)service->GetCachedEvents();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 4);
  auto cache = Cache();
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0].id, "a");
  EXPECT_EQ(cache[1].id, "b");
}

TEST_F(CalendarServiceTest, SyncNowUsesWhatTheLastSuccessfulTestStored) {
  // The request uses the key as given, blanks included; only the saved copy is trimmed, and the
  // empty calendar ID becomes "primary".
  auto r = service->TestAndSync("api", "", "  my key  ", "");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->apiKey, "my key");
  EXPECT_EQ(r->calendarId, "primary");
  EXPECT_EQ(r->syncCount, 1);
  ASSERT_TRUE(service->SyncNow());

  // Two requests reached the API, with %20 for each blank: the first query carries the untrimmed
  // key, the second, from SyncNow, the trimmed one.
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/calendar/v3/calendars/primary/events");
  EXPECT_TRUE(seen[0].query.starts_with("key=%20%20my%20key%20%20&")) << seen[0].query;
  EXPECT_TRUE(seen[1].query.starts_with("key=my%20key&")) << seen[1].query;
  // API events are stored with source google_api and the date part of their start time.
  EXPECT_EQ(Cache(), (std::vector<CacheRow>{
                         {"api1", "조문", "2025-03-11", "", "", "google_api", kStamp}}));
}

TEST_F(CalendarServiceTest, CachedEventsStartTodayWithTheirDDay) {
  // With today at 2025-03-10, past is left out, today gets D-day 0 and tomorrow gets 1.
  InsertCache("past", "2025-03-09");
  InsertCache("today", "2025-03-10");
  // Not a real date; dates compare as text, so "2025-13-01" sorts after every 2025-05 row and
  // before 2026.
  InsertCache("bad", "2025-13-01");
  InsertCache("tomorrow", "2025-03-11");
  InsertCache("next-year", "2026-03-10");
  // Twenty rows, 2025-05-10 to 2025-05-29, enough to push the list past its 20-row cap.
  for (int i = 0; i < 20; ++i) InsertCache("later" + std::to_string(i), "2025-05-" + std::to_string(10 + i));

  // Mode "none" shows nothing although rows are cached.
  auto none = service->GetCachedEvents();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  ASSERT_TRUE(service->SaveConfig("ical", "https://a.example/feed.ics", "", ""));
  auto events = service->GetCachedEvents();
  ASSERT_TRUE(events) << events.error().message;
  // The cap of 20 from today on keeps today, tomorrow and later0 to later17; later18, later19, bad
  // and next-year fall off.
  ASSERT_EQ(events->size(), 20u);
  EXPECT_EQ((*events)[0].id, "today");
  EXPECT_EQ((*events)[0].dDay, 0);
  EXPECT_EQ((*events)[1].id, "tomorrow");
  EXPECT_EQ((*events)[1].dDay, 1);
  EXPECT_EQ((*events)[2].id, "later0");
  // From March 10 to May 10 is 21 + 30 + 10 = 61 days.
  EXPECT_EQ((*events)[2].dDay, 61);
  EXPECT_EQ((*events)[19].id, "later17");
  for (const auto& e : *events) EXPECT_NE(e.id, "past");

  // Without the May rows the invalid date shows (it sorts as text) with D-day 0.
  auto r = db->With([](Conn& c) { return c.Exec("DELETE FROM calendar_events_cache WHERE id LIKE 'later%'"); });
  ASSERT_TRUE(r);
  events = service->GetCachedEvents();
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 4u);
  EXPECT_EQ((*events)[2].id, "bad");
  EXPECT_EQ((*events)[2].dDay, 0);
  EXPECT_EQ((*events)[3].id, "next-year");
  // From 2025-03-10 to 2026-03-10 there is no February 29, so 365 days.
  EXPECT_EQ((*events)[3].dDay, 365);
  // In JSON the date is named eventDate, and the computed dDay is included.
  EXPECT_EQ(nlohmann::json((*events)[0]),
            (nlohmann::json{{"id", "today"},
                            {"title", "결혼식 today"},
                            {"eventDate", "2025-03-10"},
                            {"dDay", 0},
                            {"location", ""},
                            {"description", ""},
                            {"source", "google_ical"}}));
}

TEST_F(CalendarServiceTest, OpenURLHandsOnlyWebAddressesToTheBrowser) {
  // Only addresses starting with http or https pass; a bare host without a scheme is refused as
  // well, and none of them reaches the launcher.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "calendar.google.com", ""}) {
    auto st = service->OpenURL(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message, "http 또는 https로 시작하는 웹 주소만 열 수 있습니다.");
  }
  EXPECT_TRUE(opened.empty());

  const std::string link = "https://calendar.google.com/calendar/render?action=TEMPLATE&text=%EA%B2%B0";
  ASSERT_TRUE(service->OpenURL(link));
  EXPECT_EQ(opened, std::vector<std::string>{link});

  // The address is still handed to the launcher, and its error comes back wrapped behind a fixed
  // prefix.
  launcherFails = true;
  auto st = service->OpenURL(link);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "웹 브라우저를 열 수 없습니다: xdg-open 프로그램을 찾을 수 없습니다.");
}

// --- the module: bindings and the start-up sync ----------------------------------------------

class CalendarModuleTest : public CalendarServiceTest {
 protected:
  // Options for modules under test: the test's key and clock, the default API host, and a chosen
  // start-up delay.
  ServiceOptions Options(std::chrono::milliseconds delay) {
    ServiceOptions options;
    options.keyPath = keyPath;
    options.clock = FixedClock(kNow);
    options.startupDelay = delay;
    return options;
  }
  // Polls the recorder up to 500 times at 10 ms, about five seconds, giving the background sync
  // time to publish.
  bool WaitForTopic(const std::string& topic) {
    for (int i = 0; i < 500; ++i) {
      for (const auto& t : recorder->topics()) {
        if (t == topic) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(CalendarModuleTest, BindsTheSixMethodsAndAnswersThroughTheTable) {
  CalendarModule module(Options(std::chrono::milliseconds(0)));
  BindingTable early;
  module.Bind(early);  // before Init: every method answers an error instead of crashing
  auto refused = early.Call("calendar.Service.GetConfig", nlohmann::json::array());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "캘린더 기능이 준비되지 않았습니다.");

  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  // All six names, listed in sorted order.
  EXPECT_EQ(table.Names(), (std::vector<std::string>{
                               "calendar.Service.GetCachedEvents", "calendar.Service.GetConfig",
                               "calendar.Service.OpenURL", "calendar.Service.SaveConfig",
                               "calendar.Service.SyncNow", "calendar.Service.TestAndSync"}));
  // Arguments go as a JSON array in parameter order; the stored address comes back trimmed.
  ASSERT_TRUE(table.Call("calendar.Service.SaveConfig", {"ical", " https://x.example/f ", "", ""}));
  auto cfg = table.Call("calendar.Service.GetConfig", nlohmann::json::array());
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)["icalUrl"], "https://x.example/f");
  EXPECT_EQ((*cfg)["calendarId"], "primary");
  auto list = table.Call("calendar.Service.GetCachedEvents", nlohmann::json::array());
  ASSERT_TRUE(list);
  // With no cache rows the list is an empty JSON array.
  EXPECT_EQ(*list, nlohmann::json::array());
}

TEST_F(CalendarModuleTest, StartupSyncRunsInTheBackground) {
  ServeFeed(Feed({{"UID:w1", "SUMMARY:결혼식", "DTSTART:20250320"}}));
  // The module's own service shares this database, so it picks up this stored ical link.
  ASSERT_TRUE(service->SaveConfig("ical", srv.Url("/private/feed.ics"), "", ""));
  recorder->Clear();

  CalendarModule module(Options(std::chrono::milliseconds(20)));
  module.OnStartup(nullptr);  // before Init: nothing to do, nothing breaks
  ASSERT_TRUE(module.Init(context()));
  module.OnStartup(nullptr);
  // The start-up sync runs on another thread after 20 ms, so the test waits for its event.
  ASSERT_TRUE(WaitForTopic("calendar.synced"));
  EXPECT_EQ(Cache().size(), 1u);
  // Only this sync's events since Clear: the save inside it, then synced.
  EXPECT_EQ(recorder->topics(),
            (std::vector<std::string>{"calendar.config.updated", "calendar.synced"}));
}

TEST_F(CalendarModuleTest, StartupSyncGivesUpOnceTheDatabaseIsClosed) {
  ServeFeed(Feed({{"UID:w1", "SUMMARY:결혼식", "DTSTART:20250320"}}));
  ASSERT_TRUE(service->SaveConfig("ical", srv.Url("/private/feed.ics"), "", ""));
  recorder->Clear();

  CalendarModule module(Options(std::chrono::milliseconds(50)));
  ASSERT_TRUE(module.Init(context()));
  module.OnStartup(nullptr);
  db->Close();  // the program shut down before the delay ran out
  // Well past the 50 ms delay; no request reached the server and nothing was published, so the
  // sync gave up on the closed database before fetching.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(srv.seen().empty());
  EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
}  // namespace tandi::calendar
