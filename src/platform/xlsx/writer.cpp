#include "platform/xlsx/writer.h"

#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tandi::xlsx {
namespace {

std::string RandomSuffix() {
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

uint8_t LxwLine(Line line) {
  switch (line) {
    case Line::kThin:
      return LXW_BORDER_THIN;
    case Line::kMedium:
      return LXW_BORDER_MEDIUM;
    case Line::kNone:
      break;
  }
  return LXW_BORDER_NONE;
}

// Cuts `text` after kMaxCellChars characters, never inside a UTF-8 sequence.
std::string_view Clip(std::string_view text) {
  if (text.size() <= kMaxCellChars) return text;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == kMaxCellChars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

bool IsHex4(std::string_view s) {
  if (s.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// The text as a spreadsheet stores it: characters XML cannot carry (and the carriage return,
// which XML readers would turn into a line feed) become "_xHHHH_", and a literal "_xHHHH_"
// in the text is protected as "_x005F_xHHHH_" so that it reads back as typed. The library's
// own escaping is not relied on: it loses the character after a control character. A NUL
// cannot pass the library's C strings and is dropped.
std::string CellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) continue;
    if (c < 0x20 && c != '\t' && c != '\n') {
      out += fmt::format("_x{:04X}_", c);
    } else if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' &&
               IsHex4(text.substr(i + 2)) && text[i + 6] == '_') {
      out += "_x005F_";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string SaveReason(lxw_error code) {
  switch (code) {
    case LXW_ERROR_CREATING_XLSX_FILE:
      return "파일을 만들 수 없습니다. 저장 위치와 권한을 확인해주세요.";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
      return "임시 파일을 쓸 수 없습니다. 디스크 공간을 확인해주세요.";
    default:
      return lxw_strerror(code);
  }
}

}  // namespace

Writer::Writer(std::string path, std::string tempPath, lxw_workbook* workbook, lxw_worksheet* sheet)
    : path_(std::move(path)), tempPath_(std::move(tempPath)), workbook_(workbook), sheet_(sheet) {}

Writer::Writer(Writer&& other) noexcept
    : path_(std::move(other.path_)),
      tempPath_(std::move(other.tempPath_)),
      workbook_(other.workbook_),
      sheet_(other.sheet_) {
  other.workbook_ = nullptr;
  other.sheet_ = nullptr;
}

Writer::~Writer() {
  if (workbook_) lxw_workbook_free(workbook_);  // frees without writing anything
}

Result<Writer> Writer::Create(std::string path, const std::string& sheetName) {
  std::filesystem::path target(path);
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + "." + RandomSuffix() + ".tmp"))
          .string();
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(temp.c_str(), &options);
  if (!wb) return Fail("엑셀 통합 문서를 만들 수 없습니다 (메모리 부족)");
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.c_str());
  if (!ws) {
    lxw_workbook_free(wb);
    return Fail("엑셀 시트를 만들 수 없습니다: " + sheetName);
  }
  return Writer(std::move(path), std::move(temp), wb, ws);
}

Status Writer::Check(int code, std::string_view what) {
  if (code == LXW_NO_ERROR) return Ok();
  return Fail(fmt::format("엑셀 {} 실패 ({})", what, lxw_strerror(static_cast<lxw_error>(code))));
}

StyleId Writer::AddStyle(const Style& s) {
  lxw_format* f = workbook_add_format(workbook_);
  if (!f) return nullptr;
  if (s.bold) format_set_bold(f);
  if (s.size > 0) format_set_font_size(f, s.size);
  if (s.color) format_set_font_color(f, static_cast<lxw_color_t>(*s.color));
  if (s.solidFill) {
    // For a solid fill the background colour is what the cell shows.
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, static_cast<lxw_color_t>(*s.solidFill));
  }
  switch (s.align) {
    case HAlign::kLeft:
      format_set_align(f, LXW_ALIGN_LEFT);
      break;
    case HAlign::kCenter:
      format_set_align(f, LXW_ALIGN_CENTER);
      break;
    case HAlign::kRight:
      format_set_align(f, LXW_ALIGN_RIGHT);
      break;
    case HAlign::kDefault:
      break;
  }
  if (s.valign == VAlign::kCenter) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  if (s.left.line != Line::kNone) {
    format_set_left(f, LxwLine(s.left.line));
    format_set_left_color(f, static_cast<lxw_color_t>(s.left.color));
  }
  if (s.top.line != Line::kNone) {
    format_set_top(f, LxwLine(s.top.line));
    format_set_top_color(f, static_cast<lxw_color_t>(s.top.color));
  }
  if (s.bottom.line != Line::kNone) {
    format_set_bottom(f, LxwLine(s.bottom.line));
    format_set_bottom_color(f, static_cast<lxw_color_t>(s.bottom.color));
  }
  if (s.right.line != Line::kNone) {
    format_set_right(f, LxwLine(s.right.line));
    format_set_right_color(f, static_cast<lxw_color_t>(s.right.color));
  }
  if (!s.numberFormat.empty()) format_set_num_format(f, s.numberFormat.c_str());
  return f;
}

Status Writer::Text(int row, int column, std::string_view text, StyleId style) {
  std::string value = CellText(Clip(text));
  return Check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row - 1),
                                      static_cast<lxw_col_t>(column - 1), value.c_str(), style),
               "셀 쓰기");
}

Status Writer::Number(int row, int column, double value, StyleId style) {
  return Check(worksheet_write_number(sheet_, static_cast<lxw_row_t>(row - 1),
                                      static_cast<lxw_col_t>(column - 1), value, style),
               "셀 쓰기");
}

Status Writer::Merge(int firstRow, int firstColumn, int lastRow, int lastColumn,
                     std::string_view text, StyleId style) {
  std::string value = CellText(Clip(text));
  return Check(worksheet_merge_range(sheet_, static_cast<lxw_row_t>(firstRow - 1),
                                     static_cast<lxw_col_t>(firstColumn - 1),
                                     static_cast<lxw_row_t>(lastRow - 1),
                                     static_cast<lxw_col_t>(lastColumn - 1), value.c_str(), style),
               "셀 병합");
}

Status Writer::RowHeight(int row, double points) {
  return Check(worksheet_set_row(sheet_, static_cast<lxw_row_t>(row - 1), points, nullptr),
               "행 높이 설정");
}

Status Writer::ColumnWidth(int firstColumn, int lastColumn, double width) {
  // The library adds the cell padding of the default font (5 pixels of 7 per character) to
  // the width it is given, as a spreadsheet's column dialog does. The file is to hold the
  // width itself, so the padding is taken off first: the library's rounding then lands on
  // the exact value for whole and half widths.
  double given = width >= 1 ? (width * 7 - 5) / 7 : width;
  return Check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(firstColumn - 1),
                                    static_cast<lxw_col_t>(lastColumn - 1), given, nullptr),
               "열 너비 설정");
}

Status Writer::Save() {
  if (!workbook_) return Fail("이미 닫힌 통합 문서입니다");
  lxw_error code = workbook_close(workbook_);  // writes and frees, whatever the outcome
  workbook_ = nullptr;
  sheet_ = nullptr;
  if (code != LXW_NO_ERROR) {
    ::unlink(tempPath_.c_str());
    return Fail(SaveReason(code));
  }
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(tempPath_.c_str());
    return Fail(fmt::format("파일을 저장할 수 없습니다 ({})", std::strerror(err)));
  }
  return Ok();
}

}  // namespace tandi::xlsx
