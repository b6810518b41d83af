/*
 * Tests for the events API reader. They cover percent-encoding of path segments and query values,
 * the JSON decoding and date rules of parseApiEvents, and fetchFromAPI against a local FeedServer.
 * Those checks look at the exact request sent, the messages for each error status, and that
 * neither the API key nor the server address appears in failures.
 */
#include "modules/calendar/api_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "modules/calendar/test_feed_server.h"

namespace tandi::calendar {
namespace {

using testing::FeedServer;
using testing::SilentServer;

TEST(ApiEscaping, EncodesPathSegmentsAndQueryValues) {
  struct Case {
    std::string in, path, query;
  };
  const Case cases[] = {
      {"primary", "primary", "primary"},
      {"me@gmail.com", "me@gmail.com", "me%40gmail.com"},
      {"a#b/c?d;e,f", "a%23b%2Fc%3Fd%3Be%2Cf", "a%23b%2Fc%3Fd%3Be%2Cf"},
      {":@&=+$", ":@&=+$", "%3A%40%26%3D%2B%24"},
      {"-._~ !*'()%", "-._~%20%21%2A%27%28%29%25", "-._~%20%21%2A%27%28%29%25"},
      {"2025-03-01T09:30:00+09:00", "2025-03-01T09:30:00+09:00", "2025-03-01T09%3A30%3A00%2B09%3A00"},
      {"가", "%EA%B0%80", "%EA%B0%80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapePathSegment(c.in), c.path) << c.in;
    EXPECT_EQ(EscapeQueryValue(c.in), c.query) << c.in;
  }
}

// Today is 2025-03-10 in the local zone of the test machine.
const TimePoint kNow = LocalTime(2025, 3, 10, 9, 30, 0);

TEST(ParseApiEvents, ReadsDatesAndFiltersItems) {
  const char* body = R"({
    "kind": "calendar#events",
    "items": [
      {"id": "a", "summary": "결혼식", "start": {"date": "2025-03-10"}, "location": "서울",
       "description": "본식", "extra": [1, 2]},
      {"id": "b", "summary": "돌잔치", "start": {"dateTime": "2025-03-12T12:00:00+09:00"}},
      {"id": "c", "summary": "결혼식", "start": {"date": "2025-03-09"}},
      {"id": "d", "summary": "결혼식", "start": {}},
      {"id": "e", "summary": "결혼식"},
      {"id": "f", "summary": "", "description": "부고 알림", "start": {"date": "2025-04-01"}},
      {"id": "g", "summary": "회의", "start": {"date": "2025-04-01"}},
      {"id": "h", "summary": "생신", "start": {"date": "", "dateTime": "2025-05"}},
      {"summary": "칠순", "start": {"date": null, "dateTime": "2025-06-01T10:00:00Z"}}
    ]})";
  // Only a, b, f and the item without an id are expected. c, d, e, g and h are dropped, d and e
  // because they have no start date and h because "2025-05" is too short.
  auto events = parseApiEvents(body, LocalDate(kNow));
  ASSERT_TRUE(events) << events.error().message;
  ASSERT_EQ(events->size(), 4u);
  const auto& e = *events;
  EXPECT_EQ(e[0].id, "a");
  EXPECT_EQ(e[0].eventDate, "2025-03-10");
  EXPECT_EQ(e[0].location, "서울");
  EXPECT_EQ(e[0].description, "본식");
  EXPECT_EQ(e[0].source, "google_api");
  EXPECT_EQ(e[1].id, "b");
  EXPECT_EQ(e[1].eventDate, "2025-03-12");
  EXPECT_EQ(e[2].id, "f");
  EXPECT_EQ(e[2].title, "");
  EXPECT_EQ(e[3].id, "");
  EXPECT_EQ(e[3].eventDate, "2025-06-01");

  // Every shape with no items, including a bare null document, is a success with no events.
  for (const char* empty : {"{}", "null", R"({"items": null})", R"({"items": []})"}) {
    auto none = parseApiEvents(empty, "2025-03-10");
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty()) << empty;
  }
}

TEST(ParseApiEvents, RefusesJsonOfTheWrongShape) {
  // Covers an empty body, invalid JSON, a top-level array, non-array "items", non-object items,
  // and text or start fields of the wrong type.
  for (const char* body : {"", "not json", "[]", R"({"items": {}})", R"({"items": [1]})",
                           R"({"items": [{"summary": 5}]})", R"({"items": [{"start": "x"}]})",
                           R"({"items": [{"start": {"date": 20250310}}]})"}) {
    auto r = parseApiEvents(body, "2025-03-10");
    ASSERT_FALSE(r) << body;
    EXPECT_FALSE(r.error().message.empty()) << body;
  }
}

class FetchFromApi : public ::testing::Test {
 protected:
  void Serve(int status, std::string body, std::string type = "application/json") {
    // The lambda copies status, body and type, so each call serves its own answer after Serve
    // returns.
    srv.server().Get(R"(/calendar/v3/calendars/.*)",
                     [=](const httplib::Request&, httplib::Response& res) {
                       res.status = status;
                       res.set_content(body, type);
                     });
    srv.Start();
  }
  Result<std::vector<CalendarEvent>> Fetch(const std::string& key = "secret-key",
                                           const std::string& id = "primary") {
    return fetchFromAPI(client, srv.Url(), key, id, kNow);
  }

  FeedServer srv;
  HttpClient client{std::chrono::milliseconds(2000)};
};

TEST_F(FetchFromApi, SendsOneRequestWithThePathAndQueryInOrder) {
  Serve(200, R"({"items": [{"id": "x", "summary": "결혼", "start": {"date": "2025-03-11"}}]})");
  // The key and ID contain reserved characters, so the recorded path and query show each encoder
  // at work.
  auto r = Fetch("k&y+=1 2", "me@gmail.com#work");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/calendar/v3/calendars/me@gmail.com%23work/events");
  EXPECT_EQ(seen[0].query, "key=k%26y%2B%3D1%202&timeMin=" + EscapeQueryValue(Rfc3339(kNow)) +
                               "&singleEvents=true&orderBy=startTime&maxResults=100");
  // The local time 09:30:00 appears with its colons escaped, confirming that timeMin is `now` in
  // local RFC 3339.
  EXPECT_NE(seen[0].query.find("timeMin=2025-03-10T09%3A30%3A00"), std::string::npos);
}

TEST_F(FetchFromApi, TurnsErrorStatusesIntoTheirMessages) {
  struct Case {
    int status;
    std::string body, want;
  };
  const Case cases[] = {
      {404, "{}", NotFoundMessage()},
      {401, "denied",
       "구글 API 인증/권한 오류 (HTTP 401).\nGoogle Cloud Console에서 'Google Calendar API'가 "
       "사용 설정되어 있는지 확인해주세요."},
      {403, "denied",
       "구글 API 인증/권한 오류 (HTTP 403).\nGoogle Cloud Console에서 'Google Calendar API'가 "
       "사용 설정되어 있는지 확인해주세요."},
      {500, "backend exploded", "구글 API 오류 (HTTP 500): backend exploded"},
      {200, "{not json", ""},
  };
  int status = 0;
  std::string body;
  std::mutex mu;
  // One handler serves every case: it reads `status` and `body` under the mutex because the server
  // answers on its own thread while the loop changes them.
  srv.server().Get(R"(/calendar/v3/calendars/.*)",
                   [&](const httplib::Request&, httplib::Response& res) {
                     std::lock_guard lock(mu);
                     res.status = status;
                     res.set_content(body, "application/json");
                   });
  srv.Start();
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mu);
      status = c.status;
      body = c.body;
    }
    auto r = Fetch();
    ASSERT_FALSE(r) << c.status;
    // An empty `want` marks the invalid 200 body, whose exact text comes from the JSON decoder and
    // is checked only by its prefix.
    if (c.want.empty()) {
      EXPECT_TRUE(r.error().message.starts_with("구글 API 응답 파싱 실패: ")) << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, c.want);
    }
    // The key travels in the URL, and no error message may contain it.
    EXPECT_EQ(r.error().message.find("secret-key"), std::string::npos);
  }
  const std::string notFound = NotFoundMessage();
  // Three newlines make the four lines of the not-found message.
  EXPECT_EQ(std::count(notFound.begin(), notFound.end(), '\n'), 3);
  EXPECT_NE(notFound.find("(예: yourname@gmail.com)을 캘린더 ID에"), std::string::npos);
}

TEST(FetchFromApiUnreachable, NamesTheFailureButNotTheAddress) {
  SilentServer silent;
  HttpClient client(std::chrono::milliseconds(300));
  // An unresponsive server and two bases the client cannot fetch; each must fail with the
  // call-failure prefix and some detail, yet without the key or the address.
  for (const std::string base : {silent.Url(), std::string("file://"), std::string("ftp://127.0.0.1")}) {
    auto r = fetchFromAPI(client, base, "secret-key", "primary", kNow);
    ASSERT_FALSE(r) << base;
    const auto& msg = r.error().message;
    EXPECT_TRUE(msg.starts_with("구글 캘린더 API 호출 실패: ")) << msg;
    EXPECT_GT(msg.size(), std::string("구글 캘린더 API 호출 실패: ").size());
    EXPECT_EQ(msg.find("secret-key"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("127.0.0.1"), std::string::npos) << msg;
  }
}

}  // namespace
}  // namespace tandi::calendar
