// The small text rules of the spreadsheet exchange: file names, the ".xlsx" ending, and how
// the import reads headers, amounts and the thanked mark of hand-made sheets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandi::excelio {

// Replaces each of / \ : * ? " < > | and the space by "_" (one pass); nothing else changes.
std::string SanitizeFileName(std::string_view name);

// Appends ".xlsx" unless the path, in lower case, already ends in it (".XLSX" stays).
std::string WithXlsxExtension(std::string path);

// Removes white space at both ends: ASCII white space and the Unicode spaces (no-break,
// ideographic and the like), as typed in or pasted into spreadsheet cells.
std::string_view TrimSpace(std::string_view text);

// A header cell as the column roles compare it: trimmed, and every space inside removed
// ("참 석 자" -> "참석자").
std::string PrepareHeader(std::string_view header);

// The amount of an import row: "," "원" and every space removed, then a whole number, or a
// decimal number cut toward zero ("5e4" -> 50000, "12345.9" -> 12345). 0 when it is neither
// (also for "5만원" and for numbers beyond the 64-bit range).
int64_t ParseAmount(std::string_view cell);

// The thanked mark: "예", "완료", "1", or "true" in any letter case (after trimming).
bool IsThanked(std::string_view cell);

// Which column (0-based) holds each role; -1 where the header has none.
struct ColumnRoles {
  int name = -1;
  int phone = -1;
  int relationship = -1;
  int amount = -1;
  int attendance = -1;
  int method = -1;
  int memberSide = -1;
  int thanked = -1;
  int notes = -1;
};

// Each header cell belongs to the first role group one of whose words it contains; each
// role takes the first column that belongs to it. Later columns of a taken role, and columns
// of no role, are ignored.
ColumnRoles AssignRoles(const std::vector<std::string>& header);

}  // namespace tandi::excelio
