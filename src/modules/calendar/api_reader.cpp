/*
 * Reads upcoming events from the calendar service's events API. fetchFromAPI builds one GET URL
 * with percent-encoded path and query parts, sends it through the HttpClient and maps the answer's
 * status to events or to an error message. A 200 body goes to parseApiEvents, which checks the
 * JSON shape, reads each item's text fields and start date, and keeps the items the family filter
 * accepts, tagged with the API source.
 */
#include "modules/calendar/api_reader.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace tandi::calendar {
namespace {

using nlohmann::json;

// The unreserved set of RFC 3986: ASCII letters, digits and "-._~".
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "가" becomes
// "%EA%B0%80". Bytes are read as unsigned so high bytes format as two upper-case hex digits.
std::string Escape(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsUnreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A member that must be text when present; null or absent reads as "".
bool ReadText(const json& obj, const char* key, std::string& out, std::string& error) {
  // A wrong type stops the whole parse with the member's name in the message; a missing member
  // leaves `out` unchanged.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) {
    error = fmt::format("'{}' 값이 문자열이 아닙니다.", key);
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool IsObjectOrNull(const json& j) { return j.is_object() || j.is_null(); }

}  // namespace

std::string EscapePathSegment(std::string_view text) { return Escape(text, ":@&=+$"); }

std::string EscapeQueryValue(std::string_view text) { return Escape(text, ""); }

std::string NotFoundMessage() {
  return "캘린더를 찾을 수 없습니다 (404 오류).\n"
         "• 원인 1: 단순 API 키 방식에서는 'primary' 대신 본인의 구글 이메일(예: "
         "yourname@gmail.com)을 캘린더 ID에 입력해야 합니다.\n"
         "• 원인 2: 구글 보안 정책상 개인 비공개 캘린더는 단순 API 키로 조회가 차단됩니다.\n"
         "👉 해결책: 개인 캘린더 연동은 상단의 '[간편] iCal 비공개 URL' 방식을 사용하시면 가장 "
         "안전하고 정확하게 연동됩니다.";
}

Result<std::vector<CalendarEvent>> parseApiEvents(std::string_view body, std::string_view today) {
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::exception& e) {
    return Fail(e.what());  // the decoder's own description of the fault
  }
  // A top-level null is accepted and yields no events, like a missing or null "items".
  if (!IsObjectOrNull(doc)) return Fail("응답이 JSON 객체가 아닙니다.");

  std::vector<CalendarEvent> out;
  // `items` was checked to exist, so indexing the non-const document adds no member.
  if (doc.is_null() || !doc.contains("items") || doc["items"].is_null()) return out;
  const json& items = doc["items"];
  if (!items.is_array()) return Fail("'items' 값이 배열이 아닙니다.");

  std::string error;
  for (const json& item : items) {
    if (!IsObjectOrNull(item)) return Fail("'items'의 항목이 객체가 아닙니다.");
    // A null item is skipped before any field is read, so it never reaches the filter.
    if (item.is_null()) continue;  // an empty item: no date, never kept
    CalendarEvent e;
    std::string date, dateTime;
    if (!ReadText(item, "id", e.id, error) || !ReadText(item, "summary", e.title, error) ||
        !ReadText(item, "description", e.description, error) ||
        !ReadText(item, "location", e.location, error)) {
      return Fail(error);
    }
    // A null "start" or an absent one leaves both dates empty, and the item gets no eventDate.
    if (auto start = item.find("start"); start != item.end()) {
      if (!IsObjectOrNull(*start)) return Fail("'start' 값이 객체가 아닙니다.");
      if (start->is_object() && (!ReadText(*start, "date", date, error) ||
                                 !ReadText(*start, "dateTime", dateTime, error))) {
        return Fail(error);
      }
    }
    // "date" wins when non-empty. Otherwise only a dateTime of at least 10 characters gives its
    // first 10 as the date: "2025-06-01T10:00:00Z" gives "2025-06-01", while "2025-05" gives none.
    if (!date.empty()) {
      e.eventDate = date;
    } else if (dateTime.size() >= 10) {
      e.eventDate = dateTime.substr(0, 10);
    }
    if (!passesFamilyFilter(e, today)) continue;
    // The source is set only on kept events, after filtering.
    e.source = std::string(kSourceApi);
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<CalendarEvent>> fetchFromAPI(const HttpClient& client, std::string_view apiBase,
                                                const std::string& apiKey,
                                                const std::string& calendarId, TimePoint now) {
  std::string url = fmt::format(
      "{}/calendar/v3/calendars/{}/events?key={}&timeMin={}&singleEvents=true&orderBy=startTime"
      "&maxResults=100",
      apiBase, EscapePathSegment(calendarId), EscapeQueryValue(apiKey),
      EscapeQueryValue(Rfc3339(now)));

  auto answer = client.Get(url);
  if (!answer) return Wrap("구글 캘린더 API 호출 실패: ", answer.error());

  // Any status other than 200, 401, 403 or 404 falls through to the generic message with the body.
  long status = answer->status;
  if (status == 200) {
    // A 200 whose body could not be read is reported as a parse failure, not as an HTTP error.
    if (answer->bodyError) return Wrap("구글 API 응답 파싱 실패: ", *answer->bodyError);
    auto events = parseApiEvents(answer->body, LocalDate(now));
    if (!events) return Wrap("구글 API 응답 파싱 실패: ", events.error());
    return events;
  }
  if (status == 404) return Fail(NotFoundMessage());
  if (status == 401 || status == 403) {
    return Fail(fmt::format(
        "구글 API 인증/권한 오류 (HTTP {}).\nGoogle Cloud Console에서 'Google Calendar API'가 사용 "
        "설정되어 있는지 확인해주세요.",
        status));
  }
  // An unreadable body gives an empty text after the colon rather than a partial one.
  std::string body = answer->bodyError ? std::string() : answer->body;
  return Fail(fmt::format("구글 API 오류 (HTTP {}): {}", status, body));
}

}  // namespace tandi::calendar
