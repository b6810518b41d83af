// Time helpers: one function per stored text form, all in local time.
// Logic that depends on "now" or "today" takes a Clock so tests can pin the moment.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tandi {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

// The real wall clock.
Clock SystemClock();
// A clock that always answers `at` (for tests).
Clock FixedClock(TimePoint at);

// RFC 3339 with seconds and zone offset: 2025-03-01T14:05:09+09:00 (UTC is written "Z").
std::string Rfc3339(TimePoint t);
// The same with milliseconds: 2025-03-01T14:05:09.123+09:00 (log records).
std::string Rfc3339Millis(TimePoint t);
// The same with up to nine fractional digits, trailing zeros dropped (bus events).
std::string Rfc3339Nano(TimePoint t);
// YYYY-MM-DD of the local calendar.
std::string LocalDate(TimePoint t);
// YYYYMMDD_HHMMSS (backup file names).
std::string CompactStamp(TimePoint t);
// YYYY-MM-DD HH:MM:SS local (calendar cache stamps).
std::string LocalDateTime(TimePoint t);

// Builds a local time point from calendar fields (for tests and date arithmetic).
TimePoint LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace tandi
