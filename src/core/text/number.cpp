/*
 * Parses a whole int64 from settings text with std::from_chars.
 */
#include "core/text/number.h"

#include <charconv>

namespace tandi::text {

std::optional<int64_t> WholeNumber(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars rejects a leading '+', so it is skipped here; "+" alone leaves nothing and fails.
  if (begin != end && *begin == '+') ++begin;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Overflow, leading space or a trailing character such as "5x" all give nullopt.
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

}  // namespace tandi::text
