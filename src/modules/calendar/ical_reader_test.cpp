/*
 * Tests parseIcsContent's line rules, its handling of both line endings, its event order and its
 * recovery from broken structure. Also tests fetchFromIcal against local servers: a direct fetch
 * and a redirect, failure texts that leave out the address, host and path, and a time limit that
 * also ends a stalled body. Calendar and Event wrap lines in the VCALENDAR and VEVENT markers.
 */
#include "modules/calendar/ical_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "modules/calendar/test_feed_server.h"

namespace tandi::calendar {
namespace {

using testing::FeedServer;
using testing::SilentServer;

// Fixed date for the filter: a start of 20250310 is kept and 20250309 is dropped.
constexpr const char* kToday = "2025-03-10";

// Uses CRLF endings unless told otherwise; the line-feed test passes "\n".
std::string Calendar(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string out = "BEGIN:VCALENDAR" + eol + "VERSION:2.0" + eol;
  for (const auto& l : lines) out += l + eol;
  return out + "END:VCALENDAR" + eol;
}

// Takes the lines by value, so the markers are added to a copy.
std::vector<std::string> Event(std::vector<std::string> lines) {
  lines.insert(lines.begin(), "BEGIN:VEVENT");
  lines.push_back("END:VEVENT");
  return lines;
}

// The expected fields of a kept event, with the date as YYYY-MM-DD.
struct Kept {
  std::string id, title, date, location, description;
};

struct LineCase {
  const char* name;
  std::vector<std::string> lines;  // inside one VEVENT
  std::optional<Kept> want;        // nullopt: the event is dropped
};

// Each case is one event in its own calendar. "SUMMARY;LANGUAGE=ko:" is dropped because only the
// exact "SUMMARY:" prefix is read. The folded line " 둘째 줄" is ignored as a line of its own. The
// VALARM's DESCRIPTION overwrites the event's because nested lines count as the event's.
TEST(ParseIcsContent, AppliesTheLineRulesToOneEvent) {
  const LineCase cases[] = {
      {"all-day start today",
       {"UID:a", "SUMMARY:결혼식", "DTSTART;VALUE=DATE:20250310"},
       Kept{"a", "결혼식", "2025-03-10", "", ""}},
      {"all-day start yesterday", {"UID:b", "SUMMARY:결혼식", "DTSTART;VALUE=DATE:20250309"}, {}},
      {"timed start with a zone parameter",
       {"SUMMARY:돌잔치", "DTSTART;TZID=Asia/Seoul:20250315T180000"},
       Kept{"", "돌잔치", "2025-03-15", "", ""}},
      {"UTC start keeps its UTC date",
       {"SUMMARY:부친상", "DTSTART:20250311T233000Z"},
       Kept{"", "부친상", "2025-03-11", "", ""}},
      {"family word only in the description",
       {"SUMMARY:회의", "DESCRIPTION:돌잔치 안내", "DTSTART:20250320"},
       Kept{"", "회의", "2025-03-20", "", "돌잔치 안내"}},
      {"no family word", {"SUMMARY:회의", "DESCRIPTION:주간 보고", "DTSTART:20250320"}, {}},
      {"no SUMMARY line", {"DESCRIPTION:결혼식", "DTSTART:20250320"}, {}},
      {"SUMMARY with a language parameter",
       {"SUMMARY;LANGUAGE=ko:결혼식", "DTSTART:20250320"},
       {}},
      {"lower-case property name", {"summary:결혼식", "DTSTART:20250320"}, {}},
      {"no DTSTART", {"SUMMARY:결혼식"}, {}},
      {"DTSTART value shorter than 8", {"SUMMARY:결혼식", "DTSTART:2025031"}, {}},
      {"folded DESCRIPTION keeps its first physical line",
       {"SUMMARY:칠순", "DTSTART:20250401", "DESCRIPTION:첫 줄", " 둘째 줄", "LOCATION:서울"},
       Kept{"", "칠순", "2025-04-01", "서울", "첫 줄"}},
      {"an alarm's DESCRIPTION replaces the event's",
       {"SUMMARY:집들이", "DESCRIPTION:본문", "DTSTART:20250402", "BEGIN:VALARM",
        "ACTION:DISPLAY", "DESCRIPTION:Reminder", "END:VALARM"},
       Kept{"", "집들이", "2025-04-02", "", "Reminder"}},
      {"a later line of the same property wins",
       {"SUMMARY:회의", "SUMMARY:개업식", "DTSTART:20250403", "UID:x", "UID:y"},
       Kept{"y", "개업식", "2025-04-03", "", ""}},
      {"values are verbatim: escapes stay, blanks around are trimmed",
       {"  SUMMARY:결혼\\, 피로연  ", "DTSTART:20250404", "LOCATION:강남\\;3층"},
       Kept{"", "결혼\\, 피로연", "2025-04-04", "강남\\;3층", ""}},
  };
  // Each case is parsed separately, so no state carries over between cases.
  for (const auto& c : cases) {
    auto events = parseIcsContent(Calendar(Event(c.lines)), kToday);
    if (!c.want) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    // ASSERT rather than EXPECT, so events[0] is never read from an empty vector.
    ASSERT_EQ(events.size(), 1u) << c.name;
    const auto& e = events[0];
    EXPECT_EQ(e.id, c.want->id) << c.name;
    EXPECT_EQ(e.title, c.want->title) << c.name;
    EXPECT_EQ(e.eventDate, c.want->date) << c.name;
    EXPECT_EQ(e.location, c.want->location) << c.name;
    EXPECT_EQ(e.description, c.want->description) << c.name;
    // Every kept event carries the iCal source and a dDay of 0.
    EXPECT_EQ(e.source, "google_ical") << c.name;
    EXPECT_EQ(e.dDay, 0) << c.name;
  }
}

// Event 2 has no family word and is dropped. Event 3 starts at 09:00 on kToday and is kept,
// because only the date part is compared.
TEST(ParseIcsContent, ReadsLineFeedAndCrLfFeedsAlikeInFeedOrder) {
  std::vector<std::string> lines;
  for (auto ev : {Event({"UID:1", "SUMMARY:결혼식", "DTSTART;VALUE=DATE:20250501"}),
                  Event({"UID:2", "SUMMARY:회의", "DTSTART:20250502"}),
                  Event({"UID:3", "SUMMARY:환갑 잔치", "DTSTART:20250310T090000"})}) {
    lines.insert(lines.end(), ev.begin(), ev.end());
  }
  // The same three events are parsed once with each line ending.
  auto crlf = parseIcsContent(Calendar(lines, "\r\n"), kToday);
  auto lf = parseIcsContent(Calendar(lines, "\n"), kToday);
  ASSERT_EQ(crlf.size(), 2u);
  ASSERT_EQ(lf.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(crlf[i].id, lf[i].id);
    EXPECT_EQ(crlf[i].title, lf[i].title);
    EXPECT_EQ(crlf[i].eventDate, lf[i].eventDate);
  }
  // Kept events come out in feed order, with the dropped one simply missing.
  EXPECT_EQ(crlf[0].id, "1");
  EXPECT_EQ(crlf[1].id, "3");
}

// The second BEGIN discards "lost" and its title, so the event that follows has only a date and is
// dropped. "open" never reaches END.
TEST(ParseIcsContent, DropsUnclosedEventsAndRestartsOnASecondBegin) {
  // The first event is cut off by a new BEGIN; the last one never ends.
  std::string text = Calendar({"BEGIN:VEVENT", "UID:lost", "SUMMARY:결혼식", "BEGIN:VEVENT",
                               "DTSTART:20250601", "END:VEVENT",  // no title of its own: dropped
                               "BEGIN:VEVENT", "UID:ok", "SUMMARY:결혼식", "DTSTART:20250602",
                               "END:VEVENT", "BEGIN:VEVENT", "UID:open", "SUMMARY:결혼식",
                               "DTSTART:20250603"});
  auto events = parseIcsContent(text, kToday);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, "ok");
  // Lines outside an event, a lone CR and garbage never fail the read.
  EXPECT_TRUE(parseIcsContent("SUMMARY:결혼식\rDTSTART:20250601\n\xff\xfe", kToday).empty());
  // Empty text still runs the loop once, with one empty line.
  EXPECT_TRUE(parseIcsContent("", kToday).empty());
}

// --- fetching over HTTP ---------------------------------------------------------------------

const std::string kFeed = Calendar(Event({"UID:w1", "SUMMARY:결혼식", "DTSTART:20250320"}));

// The redirect target is a relative path, which curl resolves against the current address.
TEST(FetchFromIcal, ReadsAFeedAndFollowsAnHttpRedirect) {
  FeedServer srv;
  srv.server().Get("/private/feed.ics", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kFeed, "text/calendar");
  });
  srv.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/private/feed.ics");
  });
  srv.Start();
  HttpClient client;
  // Both paths must yield the same single event.
  for (const char* path : {"/private/feed.ics", "/moved"}) {
    auto events = fetchFromIcal(client, srv.Url(path), kToday);
    ASSERT_TRUE(events) << events.error().message;
    ASSERT_EQ(events->size(), 1u) << path;
    EXPECT_EQ((*events)[0].id, "w1");
  }
}

// Each failing address carries "secret-token", the host or a file path, so the checks at the end
// can prove that none of it reaches the message.
TEST(FetchFromIcal, ReportsFailuresWithoutTheAddress) {
  FeedServer srv;
  srv.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("secret-token not found", "text/plain");
  });
  srv.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  srv.server().Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/secret-token");
  });
  srv.Start();
  SilentServer silent;
  // A port that was free a moment ago: nothing listens there any more.
  std::string closedUrl;
  {
    // The server is stopped when this block ends, so connecting to closedUrl is refused.
    FeedServer gone;
    gone.Start();
    closedUrl = gone.Url("/secret-token.ics");
  }

  struct Case {
    std::string url;
    std::string want;  // the whole message, or its beginning when it ends in ": "
  };
  const Case cases[] = {
      {srv.Url("/gone?k=secret-token"), "iCal 서버 응답 오류 (HTTP 404)"},
      {"file:///etc/passwd", "iCal 주소에 연결할 수 없습니다: "},
      {"FILE:///etc/passwd", "iCal 주소에 연결할 수 없습니다: "},
      {srv.Url("/to-file?secret-token"), "iCal 주소에 연결할 수 없습니다: "},
      {srv.Url("/to-ftp?secret-token"), "iCal 주소에 연결할 수 없습니다: "},
      {"webcal://127.0.0.1/secret-token", "iCal 주소에 연결할 수 없습니다: "},
      {" " + srv.Url("/secret-token"), "iCal 주소에 연결할 수 없습니다: "},
      {"http://[secret-token", "iCal 주소에 연결할 수 없습니다: "},
      {closedUrl, "iCal 주소에 연결할 수 없습니다: "},
      {silent.Url("/secret-token.ics"), "iCal 주소에 연결할 수 없습니다: "},
  };
  // A short limit keeps the silent-server case brief.
  HttpClient client(std::chrono::milliseconds(300));
  for (const auto& c : cases) {
    auto r = fetchFromIcal(client, c.url, kToday);
    ASSERT_FALSE(r) << c.url;
    const std::string& msg = r.error().message;
    // A message ending in ": " only fixes the prefix, and the cause must follow it.
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(msg.starts_with(c.want)) << c.url << " → " << msg;
      EXPECT_GT(msg.size(), c.want.size()) << c.url << ": the cause is named";
    } else {
      EXPECT_EQ(msg, c.want) << c.url;
    }
    // Checked for every case, whatever the message.
    EXPECT_EQ(msg.find("secret-token"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("127.0.0.1"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("passwd"), std::string::npos) << msg;
  }
}

// The server sends one line and then stalls, so the headers arrive but the body does not. Get
// returns a response with bodyError, and fetchFromIcal reports a read error instead of a
// connection error.
TEST(FetchFromIcal, TimeLimitCoversTheBodyToo) {
  FeedServer srv;
  std::atomic<bool> release{false};
  srv.server().Get("/slow.ics", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/calendar", [&](size_t, httplib::DataSink& sink) {
      sink.write("BEGIN:VCALENDAR\r\n", 17);
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Returning false ends the chunked response once the handler is released.
      return false;
    });
  });
  srv.Start();
  HttpClient client(std::chrono::milliseconds(300));
  auto r = fetchFromIcal(client, srv.Url("/slow.ics"), kToday);
  // Set only after the fetch returns, so the provider's wait loop ends and the server's handler
  // can finish.
  release = true;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("iCal 데이터를 읽을 수 없습니다: "))
      << r.error().message;
}

}  // namespace
}  // namespace tandi::calendar
