/*
 * Text rules used by the spreadsheet import and export: trimming of Unicode white space in UTF-8,
 * amount parsing, the thanked flag, matching header words to column roles, and file-name cleanup.
 */
#include "modules/excelio/rules.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tandi::excelio {
namespace {

// Length of the UTF-8 white-space character starting at s[i], 0 when there is none.
size_t SpaceAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Bytes from \t to \r cover tab, line feed, vertical tab, form feed and carriage return.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // substr stops at the end of s, so a multi-byte sequence cut short there simply fails to match.
  auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (c == 0xC2) {
    if (at("\xC2\x85") || at("\xC2\xA0")) return 2;  // NEL, no-break space
    return 0;
  }
  if (c == 0xE1) return at("\xE1\x9A\x80") ? 3 : 0;  // ogham space mark
  // The bound check comes before s[i + 2] is read.
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    unsigned char t = static_cast<unsigned char>(s[i + 2]);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return 3;
    return 0;
  }
  if (c == 0xE2) return at("\xE2\x81\x9F") ? 3 : 0;  // U+205F
  if (c == 0xE3) return at("\xE3\x80\x80") ? 3 : 0;  // U+3000 ideographic space
  return 0;
}

// Length of the white-space character that ends at s[end - 1], 0 when there is none.
size_t SpaceBefore(std::string_view s, size_t end) {
  // Trying length 1 first is sound, because continuation bytes (0x80 to 0xBF) never start a space
  // in SpaceAt.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (SpaceAt(s, end - len) == len) return len;
  }
  return 0;
}

// Removes every white-space character and every one of `extra`.
std::string Strip(std::string_view s, std::initializer_list<std::string_view> extra) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (size_t n = SpaceAt(s, i)) {
      i += n;
      continue;
    }
    bool removed = false;
    for (std::string_view e : extra) {
      if (s.substr(i, e.size()) == e) {
        i += e.size();
        removed = true;
        break;
      }
    }
    // Copies byte by byte. Multi-byte characters survive, because extra words are matched only as
    // whole byte sequences.
    if (!removed) out += s[i++];
  }
  return out;
}

// The member pointer lets AssignRoles set whichever ColumnRoles field the group names.
struct RoleGroup {
  int ColumnRoles::*role;
  std::vector<std::string_view> words;
};

// Order decides ties, since a column goes to the first group whose word it contains. 참석자 contains
// 참석, but the name group comes first, so it is a name column.
const std::array<RoleGroup, 9>& RoleGroups() {
  static const std::array<RoleGroup, 9> groups = {{
      {&ColumnRoles::name, {"이름", "성명", "참석자", "입금자"}},
      {&ColumnRoles::phone, {"전화", "연락처", "핸드폰"}},
      {&ColumnRoles::relationship, {"관계", "소속"}},
      {&ColumnRoles::amount, {"금액", "축의금", "부의금", "입금액"}},
      {&ColumnRoles::attendance, {"참석", "출석"}},
      {&ColumnRoles::method, {"수납", "방법", "지불"}},
      {&ColumnRoles::memberSide, {"구분", "측", "손님"}},
      {&ColumnRoles::thanked, {"답례"}},
      {&ColumnRoles::notes, {"비고", "메모"}},
  }};
  return groups;
}

}  // namespace

// Only the listed ASCII bytes, space included, become underscores. Bytes at or above 0x80 are
// untouched, so UTF-8 names stay intact.
std::string SanitizeFileName(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    switch (ch) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
      case ' ':
        ch = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

// The check runs on a lowercased copy. "a.XLSX" is returned as is, and "a" becomes "a.xlsx".
std::string WithXlsxExtension(std::string path) {
  std::string lower = path;
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (!lower.ends_with(".xlsx")) path += ".xlsx";
  return path;
}

// Returns a view into text, so the caller must keep the source alive. Inner white space is kept.
std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = SpaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t n = SpaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::string PrepareHeader(std::string_view header) { return Strip(TrimSpace(header), {}); }

// Anything unreadable gives 0, which the import's at-least-one rule then rejects. For example,
// "50,000원" strips to 50000, while "5만원" strips to "5만" and fails both parses.
int64_t ParseAmount(std::string_view cell) {
  std::string s = Strip(cell, {",", "원"});
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // A second sign, as in "--5" or "+-5", is refused.
  if (body.empty() || body.front() == '+' || body.front() == '-') return 0;
  const char* first = body.data();
  const char* last = body.data() + body.size();

  uint64_t whole = 0;
  // The integer path comes first, so large whole numbers stay exact rather than passing through a
  // double.
  auto r = std::from_chars(first, last, whole);
  if (r.ec == std::errc() && r.ptr == last) {
    if (!negative && whole <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(whole);
    // Allows -2^63. 0 - whole wraps in unsigned arithmetic, and the cast gives the negative value.
    if (negative && whole <= static_cast<uint64_t>(INT64_MAX) + 1) {
      return static_cast<int64_t>(0 - whole);
    }
    return 0;  // beyond the 64-bit range
  }

  // Fallback for decimals and exponents: "5e4" gives 50000, and 12345.9 truncates toward zero to
  // 12345.
  double d = 0;
  auto f = std::from_chars(first, last, d);
  if (f.ec != std::errc() || f.ptr != last || !std::isfinite(d)) return 0;
  d = std::trunc(negative ? -d : d);
  // 2^63 is the first double outside the signed 64-bit range.
  if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return 0;
  return static_cast<int64_t>(d);
}

// Accepts 예, 완료, 1, or true in any ASCII case. Anything else, such as O, is false.
bool IsThanked(std::string_view cell) {
  std::string_view v = TrimSpace(cell);
  if (v == "예" || v == "완료" || v == "1") return true;
  if (v.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char ch = v[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != "true"[i]) return false;
  }
  return true;
}

// The first matching column wins each role, so a later column with the same word is ignored. A
// role no header matches keeps the value ColumnRoles starts with.
ColumnRoles AssignRoles(const std::vector<std::string>& header) {
  ColumnRoles roles;
  for (size_t col = 0; col < header.size(); ++col) {
    std::string h = PrepareHeader(header[col]);
    if (h.empty()) continue;
    for (const RoleGroup& group : RoleGroups()) {
      bool belongs = false;
      for (std::string_view word : group.words) {
        if (h.find(word) != std::string::npos) {
          belongs = true;
          break;
        }
      }
      if (!belongs) continue;
      if (roles.*group.role < 0) roles.*group.role = static_cast<int>(col);
      // A column whose group is already taken is not offered to later groups.
      break;  // a column belongs to its first group only
    }
  }
  return roles;
}

}  // namespace tandi::excelio
