// Reading a private iCal feed: fetch the text, then pick the events out line by line.
//
// The line reader is deliberately simple and its rules are relied on by users' feeds as they
// are: lines are trimmed but continuation lines are not joined, property names are compared
// case-sensitively and only without parameters (DTSTART excepted), lines of a component nested
// in an event count as the event's own, and a start's date is its value's first 8 characters
// with no time-zone conversion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "modules/calendar/calendar_event.h"
#include "modules/calendar/http_fetch.h"

namespace tandi::calendar {

// The kept events of a feed text, in feed order, source kSourceIcal and dDay 0. `today` is
// YYYY-MM-DD. Never fails: unreadable lines are ignored.
std::vector<CalendarEvent> parseIcsContent(std::string_view text, std::string_view today);

// GETs the address exactly as given and parses the answer.
// Errors: "iCal 주소에 연결할 수 없습니다: …" (no answer, not http(s), time limit),
// "iCal 서버 응답 오류 (HTTP n)", "iCal 데이터를 읽을 수 없습니다: …".
Result<std::vector<CalendarEvent>> fetchFromIcal(const HttpClient& client, const std::string& url,
                                                 std::string_view today);

}  // namespace tandi::calendar
