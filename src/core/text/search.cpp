/*
 * Builds LIKE patterns for the contains filter and checks their length against the connection's
 * limit.
 */
#include "core/text/search.h"

namespace tandi::text {

std::string ContainsPattern(std::string_view search) {
  std::string pattern;
  pattern.reserve(search.size() + 2);
  pattern += '%';
  pattern += search;
  pattern += '%';
  return pattern;
}

Status CheckSearchLength(Conn& conn, std::string_view search) {
  // A negative new value only reads the limit.
  int limit = sqlite3_limit(conn.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  // The two '%' added by ContainsPattern count too, and size() is in bytes. With a limit of 10, a
  // search of 8 bytes passes and one of 9 fails.
  if (search.size() + 2 > static_cast<size_t>(limit)) {
    return Fail("검색어가 너무 깁니다. 더 짧게 입력해주세요.");
  }
  return Ok();
}

}  // namespace tandi::text
