// Reading the calendar service's events API: one GET of the first page of upcoming events
// (at most 100), decoded from JSON and passed through the family-event filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "core/time/time.h"
#include "modules/calendar/calendar_event.h"
#include "modules/calendar/http_fetch.h"

namespace tandi::calendar {

// The real service's API host; tests point the reader at 127.0.0.1 instead.
inline constexpr std::string_view kCalendarApiBase = "https://www.googleapis.com";

// GET <apiBase>/calendar/v3/calendars/<calendarId>/events?key=…&timeMin=<now>&singleEvents=true
// &orderBy=startTime&maxResults=100, with the ID encoded as a path segment and the key and
// the time as query values. `now` gives timeMin and today's date for the filter.
// Errors: "구글 캘린더 API 호출 실패: …", "구글 API 응답 파싱 실패: …", the four-line 404
// message, "구글 API 인증/권한 오류 (HTTP n).…", "구글 API 오류 (HTTP n): <body>".
Result<std::vector<CalendarEvent>> fetchFromAPI(const HttpClient& client, std::string_view apiBase,
                                                const std::string& apiKey,
                                                const std::string& calendarId, TimePoint now);

// The kept events of a 200 answer's body (exposed for tests of the decoding rules).
Result<std::vector<CalendarEvent>> parseApiEvents(std::string_view body, std::string_view today);

// Percent-encoding of one path segment: unreserved characters and : @ & = + $ stay.
std::string EscapePathSegment(std::string_view text);
// Percent-encoding of a query value: only unreserved characters stay.
std::string EscapeQueryValue(std::string_view text);

// The 404 answer's message (four lines).
std::string NotFoundMessage();

}  // namespace tandi::calendar
