// The structured text logger: one line per record,
//   time=<RFC 3339 with ms> level=INFO msg=<message> key=value ...
// A value that is empty or holds blanks, "=", quote marks or unprintable bytes is written in
// double quotes with escapes, so no value can break a line. Each record is written whole,
// console first, then file, under one lock. Thread-safe.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time/time.h"

namespace tandi {

using LogFields = std::vector<std::pair<std::string, std::string>>;

class Logger {
 public:
  // Either stream may be null. The logger does not own or close them.
  Logger(std::FILE* console, std::FILE* file, Clock clock = SystemClock());

  void Info(std::string_view msg, const LogFields& fields = {});
  void Error(std::string_view msg, const LogFields& fields = {});
  // Stops writing to the file (before its owner closes it).
  void DetachFile();

  // The text form of one record, without the line break.
  static std::string Format(std::string_view time, std::string_view level, std::string_view msg,
                            const LogFields& fields);
  // A value as it appears after "key=".
  static std::string Quote(std::string_view value);

 private:
  void Write(std::string_view level, std::string_view msg, const LogFields& fields);

  std::mutex mu_;
  std::FILE* console_;
  std::FILE* file_;
  Clock clock_;
};

}  // namespace tandi
