/*
 * Turns iCal text into CalendarEvent records and fetches feeds. parseIcsContent reads one physical
 * line at a time into a single event in progress, `cur`. BEGIN:VEVENT resets it, and END:VEVENT
 * hands it to passesFamilyFilter. fetchFromIcal turns HttpClient's outcomes into its three error
 * texts before parsing.
 */
#include "modules/calendar/ical_reader.h"

#include <fmt/format.h>

namespace tandi::calendar {
namespace {

// Splits at every colon; only the second piece is needed.
bool SecondPiece(std::string_view line, std::string_view& out) {
  // For example, "DTSTART;TZID=Asia/Seoul:20250315T180000" gives "20250315T180000"; a value
  // containing a further colon is cut there.
  size_t first = line.find(':');
  if (first == std::string_view::npos) return false;
  std::string_view rest = line.substr(first + 1);
  out = rest.substr(0, rest.find(':'));
  return true;
}

}  // namespace

std::vector<CalendarEvent> parseIcsContent(std::string_view text, std::string_view today) {
  std::vector<CalendarEvent> out;
  bool inside = false;
  CalendarEvent cur;

  size_t pos = 0;
  // The `<=` reads a last line that has no line break. A text ending in '\n' yields one extra
  // empty line, which matches nothing.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // A CR directly before the LF belongs to the line break; a lone CR elsewhere is kept
    // (and, at a line's end, trimmed away as white space).
    std::string_view raw = text.substr(pos, end - pos);
    if (end < text.size() && raw.ends_with('\r')) raw.remove_suffix(1);
    // After the last line, pos becomes size + 1, which ends the loop.
    pos = end + 1;

    std::string line = TrimSpace(raw);
    std::string_view l = line;
    if (l == "BEGIN:VEVENT") {
      inside = true;
      cur = CalendarEvent{};
      continue;
    }
    if (l == "END:VEVENT") {
      // `inside` ignores an END with no BEGIN; the title and date checks come before the filter
      // runs.
      if (inside && !cur.title.empty() && !cur.eventDate.empty() &&
          passesFamilyFilter(cur, today)) {
        cur.source = std::string(kSourceIcal);
        // Pushes a copy, because cur is reset and reused for the next event.
        out.push_back(cur);
      }
      inside = false;
      continue;
    }
    if (!inside) continue;

    if (l.starts_with("SUMMARY:")) {
      // 8 is the length of "SUMMARY:". Values are kept verbatim, so escapes such as "\," stay as
      // they are.
      cur.title = l.substr(8);
    } else if (l.starts_with("DTSTART")) {
      std::string_view value;
      if (SecondPiece(l, value) && value.size() >= 8) {
        // The first 8 characters are not checked to be digits: "20250315T180000" becomes
        // "2025-03-15".
        cur.eventDate = fmt::format("{}-{}-{}", value.substr(0, 4), value.substr(4, 2),
                                    value.substr(6, 2));
      }
    } else if (l.starts_with("LOCATION:")) {
      cur.location = l.substr(9);
    } else if (l.starts_with("DESCRIPTION:")) {
      cur.description = l.substr(12);
    } else if (l.starts_with("UID:")) {
      cur.id = l.substr(4);
    }
  }
  return out;
}

Result<std::vector<CalendarEvent>> fetchFromIcal(const HttpClient& client, const std::string& url,
                                                 std::string_view today) {
  auto answer = client.Get(url);
  if (!answer) return Wrap("iCal 주소에 연결할 수 없습니다: ", answer.error());
  if (answer->status != 200) return Fail(fmt::format("iCal 서버 응답 오류 (HTTP {})", answer->status));
  // A body that was only partly read is never parsed.
  if (answer->bodyError) return Wrap("iCal 데이터를 읽을 수 없습니다: ", *answer->bodyError);
  return parseIcsContent(answer->body, today);
}

}  // namespace tandi::calendar
