// The calendar event record shared by the feed readers, the cache and the page, and the one
// filter both feed readers apply: dated today or later, and about a family event.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tandi::calendar {

inline constexpr std::string_view kSourceIcal = "google_ical";
inline constexpr std::string_view kSourceApi = "google_api";

struct CalendarEvent {
  std::string id;
  std::string title;
  std::string eventDate;  // YYYY-MM-DD
  int dDay = 0;           // days from today; filled only for cached events
  std::string location;
  std::string description;
  std::string source;  // kSourceIcal or kSourceApi
};

// {"id", "title", "eventDate", "dDay", "location", "description", "source"}
void to_json(nlohmann::json& j, const CalendarEvent& e);

// The family-event words, searched anywhere in a text (not whole words). Compiled on first use
// and kept for the life of the process; safe to use from several threads.
const re2::RE2& familyEventPattern();

// The common filter: a non-empty date that is `today` or later (plain text comparison of
// YYYY-MM-DD), and the pattern found in the title or, failing that, in the description.
// The iCal reader additionally requires a title; that check is its own.
bool passesFamilyFilter(const CalendarEvent& e, std::string_view today);

// Removes leading and trailing white space, Unicode blanks such as U+3000 included.
std::string TrimSpace(std::string_view text);

}  // namespace tandi::calendar
