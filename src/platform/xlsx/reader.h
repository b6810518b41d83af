// A small XLSX reader: the sheet list of a workbook and the rows of one sheet as text.
//
// Built on libzip (the container) and pugixml (the parts). It reads what other programs write:
// shared strings (also rich-text runs), inline strings, numbers, booleans, formula results and
// error values, with or without namespace prefixes on the elements, the sheet parts found
// through the workbook's relationships (the first sheet is not necessarily sheet1.xml).
//
// The input is untrusted: every part is read with a size bound that does not trust the sizes
// the archive declares, the number of entries and of cells is bounded, and malformed XML,
// bad cell references and bad string indexes are errors, never a crash. pugixml expands no
// entities beyond the five predefined ones, so no XML can grow on parsing.
//
// A Workbook keeps its archive open until it is destroyed. It is not safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"

namespace tandi::xlsx {

// The bounds applied to one workbook. The defaults are far above any ledger a person keeps
// and far below what would exhaust the machine.
struct Limits {
  size_t maxEntries = 10'000;              // files in the archive
  uint64_t maxDeclaredTotal = 1ull << 30;  // sum of all entries' declared sizes
  uint64_t maxPartBytes = 64ull << 20;     // one part, as actually unpacked
  uint64_t maxReadTotal = 160ull << 20;    // all parts read by this workbook
  size_t maxCells = 5'000'000;             // cell positions of one sheet, gaps included
};

// One row: the cells from column A on, each as text; "" where a cell is missing or empty.
// Empty cells at the end of a row are dropped, so an empty row has no cells.
using Row = std::vector<std::string>;

class Workbook {
 public:
  // Opens the file and reads its structure (workbook part, relationships, shared strings).
  // Errors (Korean text): not a zip archive, an encrypted or legacy .xls file, a zip without a
  // workbook, a damaged part, a part beyond the limits.
  static Result<Workbook> Open(const std::string& path, const Limits& limits = {});

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // The sheet names in workbook order (may be empty).
  const std::vector<std::string>& SheetNames() const;

  // The rows of sheet `index` (0 = first) from row 1 to the last row that holds a value;
  // rows missing in between are empty rows, and every cell sits at its own column, so gaps
  // stay gaps. Values as text: strings as written; numbers as plain decimals, rounded to the
  // 15 significant digits a spreadsheet shows (5E+4 reads "50000"); booleans "TRUE"/"FALSE";
  // formulas by their cached result; error values as written ("#N/A").
  Result<std::vector<Row>> ReadRows(size_t index);

 private:
  struct State;
  explicit Workbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Column number (1 = A) and row number (1-based) as a cell name: (28, 5) -> "AB5".
std::string CellName(int column, int row);

// Parses "AB5" (letters in either case, then digits) into column 28 and row 5. False when the
// text is not a cell name within the sheet bounds (columns A to XFD, rows 1 to 1048576).
bool ParseCellName(std::string_view name, int& column, int& row);

// A number's XML text as a plain decimal, as described for ReadRows.
// Text that is not a number comes back unchanged.
std::string FormatNumber(std::string_view raw);

}  // namespace tandi::xlsx
