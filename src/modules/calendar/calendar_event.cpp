#include "modules/calendar/calendar_event.h"

#include <re2/re2.h>

namespace tandi::calendar {

void to_json(nlohmann::json& j, const CalendarEvent& e) {
  j = nlohmann::json{{"id", e.id},
                     {"title", e.title},
                     {"eventDate", e.eventDate},
                     {"dDay", e.dDay},
                     {"location", e.location},
                     {"description", e.description},
                     {"source", e.source}};
}

const re2::RE2& familyEventPattern() {
  // Never destroyed: a background sync may still be reading when the process exits.
  static const re2::RE2* pattern = new re2::RE2(
      "(?i)(결혼|웨딩|돌잔치|장례|부고|부친상|모친상|빙부상|빙모상|조문|조의|문상|영결식|발인|"
      "추모|기일|제사|회갑|환갑|칠순|고희|팔순|구순|집들이|개업|경조사|축의|부의|생일|생신|돌)");
  return *pattern;
}

bool passesFamilyFilter(const CalendarEvent& e, std::string_view today) {
  if (e.eventDate.empty() || e.eventDate < today) return false;
  const auto& pattern = familyEventPattern();
  return re2::RE2::PartialMatch(e.title, pattern) ||
         re2::RE2::PartialMatch(e.description, pattern);
}

namespace {

// Length of the white-space character at the start of `s`, 0 when there is none.
size_t SpaceAt(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
  unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;     // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 ||
                                    b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                // U+2000-200A, 2028, 2029, 202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character that ends `s`, 0 when there is none.
size_t SpaceBefore(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (SpaceAt(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string TrimSpace(std::string_view text) {
  while (size_t n = SpaceAt(text)) text.remove_prefix(n);
  while (size_t n = SpaceBefore(text)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace tandi::calendar
