// The three workbooks the module writes: the received list of one own event, the sent list,
// and the import template. Rows are streamed from the database straight into the workbook.
#include <fmt/format.h>

#include <map>
#include <optional>

#include "modules/excelio/rules.h"
#include "modules/excelio/service.h"
#include "platform/xlsx/writer.h"

namespace tandi::excelio {
namespace {

using xlsx::Edge;
using xlsx::HAlign;
using xlsx::Line;
using xlsx::StyleId;
using xlsx::VAlign;

constexpr const char* kAmountFormat = "#,##0\"원\"";
constexpr uint32_t kHeaderLine = 0xD1D5DB;
constexpr uint32_t kCellLine = 0xE5E7EB;

// The colours that tell the two ledgers apart.
struct Palette {
  uint32_t headerFill;
  uint32_t totalInk;  // font and border colour of the total row
  uint32_t totalFill;
};
constexpr Palette kReceivedPalette{0xE06346, 0x991B1B, 0xFEE2E2};
constexpr Palette kSentPalette{0x3B82F6, 0x1E40AF, 0xDBEAFE};

struct CellStyles {
  StyleId title = nullptr;
  StyleId subtitle = nullptr;
  StyleId header = nullptr;
  StyleId amount = nullptr;
  StyleId centred = nullptr;
  StyleId left = nullptr;
};

// A style with a font; sizes 0 and an absent colour keep the writer's default.
xlsx::Style FontStyle(bool bold, double size, std::optional<uint32_t> color) {
  xlsx::Style s;
  s.bold = bold;
  s.size = size;
  s.color = color;
  return s;
}

xlsx::Style Aligned(xlsx::Style s, HAlign align) {
  s.align = align;
  s.valign = VAlign::kCenter;
  return s;
}

// A data cell: aligned, with thin lines left, right and below (none above).
xlsx::Style DataCell(HAlign align) {
  xlsx::Style s = Aligned({}, align);
  s.left = s.bottom = s.right = Edge{Line::kThin, kCellLine};
  return s;
}

CellStyles AddCellStyles(xlsx::Writer& w, const Palette& p, bool withSubtitle) {
  CellStyles s;
  s.title = w.AddStyle(FontStyle(true, 16, 0x1F2937));
  if (withSubtitle) s.subtitle = w.AddStyle(FontStyle(false, 10, 0x4B5563));

  xlsx::Style header = Aligned(FontStyle(true, 11, 0xFFFFFF), HAlign::kCenter);
  header.solidFill = p.headerFill;
  header.left = header.top = header.bottom = header.right = Edge{Line::kThin, kHeaderLine};
  s.header = w.AddStyle(header);

  xlsx::Style amount = DataCell(HAlign::kRight);
  amount.numberFormat = kAmountFormat;
  s.amount = w.AddStyle(amount);
  s.centred = w.AddStyle(DataCell(HAlign::kCenter));
  s.left = w.AddStyle(DataCell(HAlign::kLeft));
  return s;
}

// The total label and the total amount.
std::pair<StyleId, StyleId> AddTotalStyles(xlsx::Writer& w, const Palette& p) {
  auto total = [&](double size, HAlign align) {
    xlsx::Style s = Aligned(FontStyle(true, size, p.totalInk), align);
    s.solidFill = p.totalFill;
    s.top = s.bottom = Edge{Line::kMedium, p.totalInk};
    return s;
  };
  StyleId label = w.AddStyle(total(11, HAlign::kCenter));
  xlsx::Style amount = total(12, HAlign::kRight);
  amount.numberFormat = kAmountFormat;
  return {label, w.AddStyle(amount)};
}

// Writes through to the workbook and keeps the first failure, so a sheet is written as a
// plain sequence of cells and checked once at the end.
class SheetOut {
 public:
  explicit SheetOut(xlsx::Writer& w) : w_(w) {}
  void Text(int row, int col, std::string_view text, StyleId style = nullptr) {
    if (st_) st_ = w_.Text(row, col, text, style);
  }
  void Number(int row, int col, double value, StyleId style = nullptr) {
    if (st_) st_ = w_.Number(row, col, value, style);
  }
  void Merge(int row, int firstCol, int lastCol, std::string_view text, StyleId style) {
    if (st_) st_ = w_.Merge(row, firstCol, row, lastCol, text, style);
  }
  void Height(int row, double points) {
    if (st_) st_ = w_.RowHeight(row, points);
  }
  void Width(int firstCol, int lastCol, double width) {
    if (st_) st_ = w_.ColumnWidth(firstCol, lastCol, width);
  }
  const Status& status() const { return st_; }

 private:
  xlsx::Writer& w_;
  Status st_;
};

// Marks an error as a failure to write the file (as opposed to a failing query).
Error SaveError(const Error& cause) { return Error{"엑셀 파일 저장 실패: " + cause.message}; }

struct EventFacts {
  std::string title;
  std::string date;
  std::string location;
  std::string target;
};

struct CustomColumn {
  int64_t id = 0;
  std::string name;
  std::string type;
};

// The value shown for a user-defined field: a checkbox reads "예" / "아니오".
std::string CustomCell(const CustomColumn& column, const std::map<int64_t, std::string>& values) {
  auto it = values.find(column.id);
  std::string value = it == values.end() ? std::string() : it->second;
  if (column.type == "checkbox") return value == "true" || value == "1" ? "예" : "아니오";
  return value;
}

// The received sheet, written while the caller holds the connection. Errors are returned
// with their final wording ("내역 조회 실패: …" or "엑셀 파일 저장 실패: …").
Status WriteReceivedSheet(Conn& c, xlsx::Writer& w, int64_t eventId, const EventFacts& ev) {
  auto count = c.QueryInt(
      "SELECT COUNT(*) FROM received WHERE my_event_id = ? AND deleted_at IS NULL", eventId);
  if (!count) return Wrap("내역 조회 실패: ", count.error());
  const int64_t m = count->value_or(0);

  // A failing field list leaves the sheet without custom columns.
  std::vector<CustomColumn> fields;
  if (auto rows = c.Query(
          "SELECT id, field_name, field_type FROM custom_field WHERE target_menu = 'myevent'"
          " ORDER BY sort_order ASC, id ASC",
          [](const Stmt& s) {
            return CustomColumn{s.Int(0), s.Text(1), s.Text(2)};
          })) {
    fields = std::move(*rows);
  }
  const int k = static_cast<int>(fields.size());
  const int n = 9 + k;

  auto gifts = c.Prepare(
      "SELECT id, name, phone, relationship, amount, payment_method,"
      " COALESCE(attendance, '직접 참석'), is_thanked, member_side, notes"
      " FROM received WHERE my_event_id = ? AND deleted_at IS NULL ORDER BY id ASC");
  if (!gifts) return Wrap("내역 조회 실패: ", gifts.error());
  if (auto b = gifts->BindAll(eventId); !b) return Wrap("내역 조회 실패: ", b.error());

  // The values of the exported gifts, in gift order, read alongside the gifts. Failing, the
  // custom cells stay empty.
  std::optional<Stmt> values;
  bool valueReady = false;
  if (k > 0) {
    // The exported ids as a sub-select: the engine turns it into one lookup table (a join
    // would search the value table, which has no index on record_id, once per gift).
    auto v = c.Prepare(
        "SELECT record_id, field_id, val FROM custom_field_value"
        " WHERE record_id IN (SELECT id FROM received WHERE my_event_id = ?"
        " AND deleted_at IS NULL) ORDER BY record_id");
    if (v && v->BindAll(eventId)) {
      values.emplace(std::move(*v));
      auto first = values->Step();
      valueReady = first && *first;
    }
  }

  CellStyles st = AddCellStyles(w, kReceivedPalette, true);
  SheetOut out(w);
  out.Text(1, 1, fmt::format("🌸 {} 축의·부의금 장부", ev.title), st.title);
  out.Text(2, 1,
           fmt::format("일시: {}  |  장소: {}  |  주인공: {}  |  총 인원: {}명", ev.date,
                       ev.location, ev.target, m),
           st.subtitle);

  const int headerRow = 4;
  std::vector<std::string> headers = {"번호", "이름",     "전화번호", "관계",
                                      "금액", "참석여부", "구분",     "답례완료"};
  for (const auto& f : fields) headers.push_back(f.name);
  headers.push_back("비고");
  for (int col = 1; col <= n; ++col) out.Text(headerRow, col, headers[col - 1], st.header);
  out.Height(headerRow, 28);

  int64_t written = 0;
  int64_t total = 0;
  std::map<int64_t, std::string> own;  // field id -> value of the current gift
  while (out.status()) {
    auto more = gifts->Step();
    if (!more) return Wrap("내역 조회 실패: ", more.error());
    if (!*more) break;
    // Rows added after the count was taken cannot exist (the connection is held), but the
    // count on the sheet must match the rows, so it is the bound.
    if (written == m) break;
    const int64_t id = gifts->Int(0);
    const int64_t amount = gifts->Int(4);

    own.clear();
    while (valueReady && values->Int(0) <= id) {
      if (values->Int(0) == id) own[values->Int(1)] = values->Text(2);
      auto next = values->Step();
      valueReady = next && *next;
    }

    const int r = headerRow + 1 + static_cast<int>(written);
    out.Number(r, 1, static_cast<double>(written + 1), st.centred);
    out.Text(r, 2, gifts->Text(1), st.left);
    out.Text(r, 3, gifts->Text(2), st.centred);
    out.Text(r, 4, gifts->Text(3), st.centred);
    out.Number(r, 5, static_cast<double>(amount), st.amount);
    out.Text(r, 6, gifts->Text(6), st.centred);
    out.Text(r, 7, gifts->Text(8), st.centred);
    out.Text(r, 8, gifts->Int(7) == 1 ? "완료" : "미답례", st.centred);
    for (int i = 0; i < k; ++i) out.Text(r, 9 + i, CustomCell(fields[i], own), st.centred);
    out.Text(r, n, gifts->Text(9), st.left);
    out.Height(r, 22);
    total += amount;
    ++written;
  }

  const int totalRow = headerRow + 1 + static_cast<int>(written);
  auto [label, sum] = AddTotalStyles(w, kReceivedPalette);
  out.Merge(totalRow, 1, 4, "합 계", label);
  out.Number(totalRow, 5, static_cast<double>(total), sum);
  out.Height(totalRow, 26);

  // One width per column (never a range), so that every reader finds each column's own.
  static const double kWidths[] = {8, 14, 16, 12, 18, 12, 12, 12};
  for (int col = 1; col <= n; ++col) out.Width(col, col, col <= 8 ? kWidths[col - 1] : 18);
  if (!out.status()) return std::unexpected(SaveError(out.status().error()));
  return Ok();
}

Status WriteSentSheet(Conn& c, xlsx::Writer& w, int64_t eventTypeId) {
  auto gifts = c.Prepare(
      "SELECT s.id, s.name, s.phone, s.relationship, COALESCE(t.name, '기타'), s.event_date,"
      " s.amount, s.payment_method, s.attended, s.member_side, s.notes"
      " FROM sent s LEFT JOIN event_type t ON t.id = s.event_type_id"
      " WHERE s.deleted_at IS NULL AND (? <= 0 OR s.event_type_id = ?)"
      " ORDER BY s.event_date DESC, s.id DESC");
  if (!gifts) return std::unexpected(gifts.error());
  if (auto b = gifts->BindAll(eventTypeId, eventTypeId); !b) return std::unexpected(b.error());

  CellStyles st = AddCellStyles(w, kSentPalette, false);
  SheetOut out(w);
  out.Text(1, 1, "🌿 보낸 경조사비 지출 장부", st.title);

  const int headerRow = 3;
  static const char* kHeaders[] = {"번호",     "날짜",        "상대방", "전화번호",
                                   "관계",     "경조사 종류", "금액",   "지출수단",
                                   "참석여부", "구분",        "비고"};
  for (int col = 1; col <= 11; ++col) out.Text(headerRow, col, kHeaders[col - 1], st.header);
  out.Height(headerRow, 28);

  int written = 0;
  int64_t total = 0;
  while (out.status()) {
    auto more = gifts->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const int r = headerRow + 1 + written;
    const int64_t amount = gifts->Int(6);
    out.Number(r, 1, written + 1, st.centred);
    out.Text(r, 2, gifts->Text(5), st.centred);
    out.Text(r, 3, gifts->Text(1), st.left);
    out.Text(r, 4, gifts->Text(2), st.centred);
    out.Text(r, 5, gifts->Text(3), st.centred);
    out.Text(r, 6, gifts->Text(4), st.centred);
    out.Number(r, 7, static_cast<double>(amount), st.amount);
    out.Text(r, 8, gifts->Text(7), st.centred);
    out.Text(r, 9, gifts->Int(8) == 1 ? "참석" : "불참(송금)", st.centred);
    out.Text(r, 10, gifts->Text(9), st.centred);
    out.Text(r, 11, gifts->Text(10), st.left);
    out.Height(r, 22);
    total += amount;
    ++written;
  }

  const int totalRow = headerRow + 1 + written;
  auto [label, sum] = AddTotalStyles(w, kSentPalette);
  out.Merge(totalRow, 1, 6, "합 계", label);
  out.Number(totalRow, 7, static_cast<double>(total), sum);
  out.Height(totalRow, 26);

  static const double kWidths[] = {8, 13, 14, 16, 12, 14, 18, 12, 12, 12, 24};
  for (int col = 1; col <= 11; ++col) out.Width(col, col, kWidths[col - 1]);
  if (!out.status()) return std::unexpected(SaveError(out.status().error()));
  return Ok();
}

}  // namespace

Result<std::string> Service::ExportMyEvent(int64_t eventId) {
  auto shell = RequireShell();
  if (!shell) return std::unexpected(shell.error());

  auto found = db_->With([&](Conn& c) {
    return c.Query(
        "SELECT title, event_date, location, target_name FROM my_event WHERE id = ?",
        [](const Stmt& s) {
          return EventFacts{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
        },
        eventId);
  });
  if (!found) return Wrap("행사 정보를 찾을 수 없습니다: ", found.error());
  if (found->empty()) {
    return Fail(fmt::format("행사 정보를 찾을 수 없습니다: {}번 행사가 없습니다", eventId));
  }
  const EventFacts ev = found->front();

  // The date goes through the same rule as the title: a date typed with slashes must not
  // turn the proposed name into a path.
  std::string path = AskSavePath(
      **shell, "나의 경조사 장부 엑셀 내보내기",
      fmt::format("탄디경조사_{}_{}.xlsx", SanitizeFileName(ev.title), SanitizeFileName(ev.date)));
  if (path.empty()) return std::string();

  auto writer = xlsx::Writer::Create(path, "축의부의금장부");
  if (!writer) return std::unexpected(SaveError(writer.error()));
  Status sheet = db_->With([&](Conn& c) { return WriteReceivedSheet(c, *writer, eventId, ev); });
  if (!sheet) return std::unexpected(sheet.error());
  if (auto saved = writer->Save(); !saved) return std::unexpected(SaveError(saved.error()));

  bus_->Publish("excelio", "excelio.exported", {{"path", path}, {"type", "myevent"}});
  return path;
}

Result<std::string> Service::ExportSent(int64_t eventTypeId) {
  auto shell = RequireShell();
  if (!shell) return std::unexpected(shell.error());

  std::string path = AskSavePath(**shell, "보낸 경조사비 장부 엑셀 내보내기",
                                 fmt::format("탄디경조사_보낸내역_{}.xlsx", LocalDate(clock_())));
  if (path.empty()) return std::string();

  auto writer = xlsx::Writer::Create(path, "보낸경조사비");
  if (!writer) return std::unexpected(SaveError(writer.error()));
  Status sheet = db_->With([&](Conn& c) { return WriteSentSheet(c, *writer, eventTypeId); });
  if (!sheet) return std::unexpected(sheet.error());
  if (auto saved = writer->Save(); !saved) return std::unexpected(SaveError(saved.error()));

  bus_->Publish("excelio", "excelio.exported", {{"path", path}, {"type", "sent"}});
  return path;
}

Result<std::string> Service::DownloadTemplate() {
  auto shell = RequireShell();
  if (!shell) return std::unexpected(shell.error());

  std::string path =
      AskSavePath(**shell, "축의·부의금 엑셀 가져오기 양식 저장", "축의부의금_가져오기_양식.xlsx");
  if (path.empty()) return std::string();

  auto writer = xlsx::Writer::Create(path, "가져오기양식");
  if (!writer) return std::unexpected(writer.error());
  // Bold white on slate, the writer's default size, no borders.
  xlsx::Style headerStyle = Aligned(FontStyle(true, 0, 0xFFFFFF), HAlign::kCenter);
  headerStyle.solidFill = 0x4B5563;
  StyleId header = writer->AddStyle(headerStyle);
  SheetOut out(*writer);
  struct Column {
    const char* header;
    double width;
  };
  static const Column kColumns[] = {{"이름(필수)", 15},
                                    {"전화번호", 18},
                                    {"관계", 14},
                                    {"금액(필수)", 16},
                                    {"참석여부(직접참석/불참지인전달/불참송금)", 18},
                                    {"구분", 14},
                                    {"답례완료(예/아니오)", 18},
                                    {"비고", 25}};
  for (int col = 1; col <= 8; ++col) out.Text(1, col, kColumns[col - 1].header, header);

  out.Text(2, 1, "김민준");
  out.Text(2, 2, "010-1234-5678");
  out.Text(2, 3, "친구");
  out.Number(2, 4, 50000);
  out.Text(2, 5, "직접 참석");
  out.Text(2, 6, "신랑측");
  out.Text(2, 7, "예");
  out.Text(2, 8, "고등학교 동창");

  out.Text(3, 1, "이서연");
  out.Text(3, 2, "010-9876-5432");
  out.Text(3, 3, "직장/동료");
  out.Number(3, 4, 100000);
  out.Text(3, 5, "불참 (계좌 송금)");
  out.Text(3, 6, "신랑측");
  out.Text(3, 7, "아니오");
  out.Text(3, 8, "동행인 1명");

  for (int col = 1; col <= 8; ++col) out.Width(col, col, kColumns[col - 1].width);
  if (!out.status()) return std::unexpected(out.status().error());
  if (auto saved = writer->Save(); !saved) return std::unexpected(saved.error());
  return path;
}

}  // namespace tandi::excelio
