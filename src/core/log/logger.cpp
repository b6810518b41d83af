/*
 * Writes the text records described in the header. Quote decides per value whether it can stand
 * bare and otherwise escapes it. Format joins time, level, message and fields into one line. Write
 * stamps the time, then sends the line to the console and file streams under the mutex that
 * DetachFile also takes.
 */
#include "core/log/logger.h"

#include <fmt/format.h>

namespace tandi {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8Length(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The length comes from the lead byte: under 0x80 is one byte, 110xxxxx two, 1110xxxx three,
  // 11110xxx four. A stray continuation byte, or 0xF8 and above, gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Space, control bytes, '=', '"' and DEL force quotes; a backslash alone does not, so
      // "back\slash" is written bare.
      if (c <= ' ' || c == '=' || c == '"' || c == 0x7F) return true;
      ++i;
      continue;
    }
    // Bytes that do not form a valid UTF-8 sequence force quotes so they can be escaped; valid
    // multi-byte characters such as Korean text pass bare.
    size_t n = Utf8Length(s, i);
    if (n == 0) return true;
    i += n;
  }
  return false;
}

}  // namespace

Logger::Logger(std::FILE* console, std::FILE* file, Clock clock)
    : console_(console), file_(file), clock_(std::move(clock)) {}

std::string Logger::Quote(std::string_view s) {
  if (!NeedsQuoting(s)) return std::string(s);
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = Utf8Length(s, i);
      // An invalid byte is written as \xNN and the scan moves on by one byte, so "bad" followed by
      // byte 0xFF becomes bad\xff inside quotes.
      if (n == 0) {
        out += fmt::format("\\x{:02x}", c);
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string Logger::Format(std::string_view time, std::string_view level, std::string_view msg,
                           const LogFields& fields) {
  // Keys go through Quote as well as values, so an odd key cannot split the record either.
  std::string line = fmt::format("time={} level={} msg={}", time, level, Quote(msg));
  for (const auto& [key, value] : fields) {
    line += ' ';
    line += Quote(key);
    line += '=';
    line += Quote(value);
  }
  return line;
}

void Logger::Info(std::string_view msg, const LogFields& fields) { Write("INFO", msg, fields); }
void Logger::Error(std::string_view msg, const LogFields& fields) { Write("ERROR", msg, fields); }

void Logger::DetachFile() {
  std::lock_guard lock(mu_);
  file_ = nullptr;
}

void Logger::Write(std::string_view level, std::string_view msg, const LogFields& fields) {
  // The line is built before the lock, so only the writes are serialised. Each stream is flushed
  // so that a record is out whole before the next one starts.
  std::string line = Format(Rfc3339Millis(clock_()), level, msg, fields) + "\n";
  std::lock_guard lock(mu_);
  if (console_) {
    std::fwrite(line.data(), 1, line.size(), console_);
    std::fflush(console_);
  }
  if (file_) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }
}

}  // namespace tandi
