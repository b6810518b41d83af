/*
 * Formats time points in local time. Split breaks a point into calendar fields and leftover
 * nanoseconds, and each public formatter builds its text from those fields, the Offset suffix and
 * a fraction. LocalTime goes the other way through mktime.
 */
#include "core/time/time.h"

#include <ctime>
#include <fmt/format.h>

namespace tandi {
namespace {

struct LocalParts {
  std::tm tm{};
  long nanos = 0;
};

LocalParts Split(TimePoint t) {
  using namespace std::chrono;
  // Flooring keeps the leftover nanoseconds non-negative even before 1970, so the fraction always
  // lies between 0 and 999999999.
  auto secs = floor<seconds>(t);
  LocalParts p;
  p.nanos = static_cast<long>(duration_cast<nanoseconds>(t - secs).count());
  std::time_t tt = system_clock::to_time_t(secs);
  // localtime_r writes into p.tm instead of a shared static buffer, so calls from several threads
  // do not overwrite each other.
  localtime_r(&tt, &p.tm);
  return p;
}

std::string Offset(const std::tm& tm) {
  // tm_gmtoff is seconds east of UTC: 32400 gives "+09:00", -12600 gives "-03:30", and 0 gives
  // "Z".
  long off = tm.tm_gmtoff;
  if (off == 0) return "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
}

std::string DateTimeT(const std::tm& tm) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

Clock SystemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

Clock FixedClock(TimePoint at) {
  return [at] { return at; };
}

std::string Rfc3339(TimePoint t) {
  auto p = Split(t);
  return DateTimeT(p.tm) + Offset(p.tm);
}

std::string Rfc3339Millis(TimePoint t) {
  auto p = Split(t);
  // Truncates to milliseconds, so 7,999,999 ns gives "007".
  return fmt::format("{}.{:03}{}", DateTimeT(p.tm), p.nanos / 1000000, Offset(p.tm));
}

std::string Rfc3339Nano(TimePoint t) {
  auto p = Split(t);
  std::string frac;
  if (p.nanos != 0) {
    // Nine digits are written, then trailing zeros are dropped: 120 ms gives ".12", and a whole
    // second writes no fraction at all.
    frac = fmt::format(".{:09}", p.nanos);
    while (frac.back() == '0') frac.pop_back();
  }
  return DateTimeT(p.tm) + frac + Offset(p.tm);
}

std::string LocalDate(TimePoint t) {
  auto p = Split(t);
  return fmt::format("{:04}-{:02}-{:02}", p.tm.tm_year + 1900, p.tm.tm_mon + 1, p.tm.tm_mday);
}

std::string CompactStamp(TimePoint t) {
  auto p = Split(t);
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                     p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
}

std::string LocalDateTime(TimePoint t) {
  auto p = Split(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                     p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
}

TimePoint LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide daylight saving itself. mktime also normalises out-of-range fields, so
  // day 32 of January becomes 1 February.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace tandi
