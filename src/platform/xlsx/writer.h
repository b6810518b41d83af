// Writing one-sheet XLSX workbooks with libxlsxwriter, streamed and saved atomically.
//
// Rows are streamed to a temporary file as they are written (libxlsxwriter's constant-memory
// mode), so memory does not grow with the number of rows; in return, cells must be written in
// row order (a row is final once a later row is written; height and merges of the current row
// may still be set). Rows and columns are numbered from 1 as in the sheet (row 1, column 1 =
// A1).
//
// Save() writes the workbook beside the target under a temporary name and renames it into
// place, so a failed save never leaves a half-written file, nor destroys a file that was
// there. A Writer that is destroyed unsaved writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tandi::xlsx {

enum class HAlign { kDefault, kLeft, kCenter, kRight };
enum class VAlign { kDefault, kCenter };
enum class Line { kNone, kThin, kMedium };

struct Edge {
  Line line = Line::kNone;
  uint32_t color = 0;  // RGB, 0xRRGGBB
};

// A cell style: only what is set here differs from the writer's default.
struct Style {
  bool bold = false;
  double size = 0;                    // points; 0 = default
  std::optional<uint32_t> color;      // font colour, 0xRRGGBB
  std::optional<uint32_t> solidFill;  // solid pattern fill colour
  HAlign align = HAlign::kDefault;
  VAlign valign = VAlign::kDefault;
  Edge left, top, bottom, right;
  std::string numberFormat;  // e.g. #,##0"원"; empty = default
};

// A style registered in one workbook; valid until that workbook is saved or dropped.
using StyleId = lxw_format*;

// The longest text a spreadsheet cell holds, in characters. Longer text is cut there.
constexpr size_t kMaxCellChars = 32767;

class Writer {
 public:
  // A new workbook with one sheet named `sheetName`, to be saved at `path`.
  static Result<Writer> Create(std::string path, const std::string& sheetName);

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) = delete;
  ~Writer();  // drops an unsaved workbook

  StyleId AddStyle(const Style& style);

  // Text is written as given; characters XML cannot hold are kept as spreadsheet escapes
  // and text beyond kMaxCellChars is cut at a character boundary.
  Status Text(int row, int column, std::string_view text, StyleId style = nullptr);
  Status Number(int row, int column, double value, StyleId style = nullptr);
  Status Merge(int firstRow, int firstColumn, int lastRow, int lastColumn, std::string_view text,
               StyleId style);
  Status RowHeight(int row, double points);
  // Width in characters as stored in the file (<col width=…>), exact for whole numbers.
  Status ColumnWidth(int firstColumn, int lastColumn, double width);

  // Writes the file and closes the workbook. Errors in Korean; afterwards the Writer is spent.
  Status Save();

 private:
  Writer(std::string path, std::string tempPath, lxw_workbook* workbook, lxw_worksheet* sheet);
  Status Check(int code, std::string_view what);

  std::string path_;
  std::string tempPath_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

}  // namespace tandi::xlsx
