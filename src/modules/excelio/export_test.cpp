// The three workbooks, read back with our reader (values) and with openpyxl (styles, merges,
// heights, widths, number formats), against the layout tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "modules/excelio/service.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/writer.h"
#include "tests/support/openpyxl.h"
#include "tests/support/scripted_shell.h"
#include "tests/support/test_support.h"

// The expected styles below are aggregates that leave their trailing members at the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandi::excelio {
namespace {

using nlohmann::json;
using ::tandi::testing::ScriptedShell;
using xlsx::Row;

// ---- expected styles -------------------------------------------------------------------------

struct Lines {
  std::string left, top, bottom, right;  // "thin", "medium" or "" for none
  std::string color;                     // "FFRRGGBB" of every line that is drawn
};

// Expected look of one cell as the openpyxl dump reports it; each empty string means the dump
// holds null for that attribute, and brace initialisation fills the members in declaration order.
struct StyleWant {
  bool bold = false;
  double size = 11;   // the writer's default font size
  std::string color;  // "" = the default font colour
  std::string fill;   // solid fill colour, "" = none
  std::string h, v;   // alignment, "" = default
  Lines lines;
  // "General" is what a cell written without a number format reports, as in the template's sample
  // rows.
  std::string format = "General";
};

// The top side is empty because data cells draw only left, bottom and right lines; the colour is
// the writer's 0xE5E7EB with an "FF" alpha prefix, giving "FFE5E7EB".
const Lines kThinCell{"thin", "", "thin", "thin", "FFE5E7EB"};
// Only the font is set on the title, so alignment, lines and format stay at their defaults.
const StyleWant kTitle{true, 16, "FF1F2937"};
const StyleWant kSubtitle{false, 10, "FF4B5563"};
// Right-aligned, with the same won format string the writer applies to amounts; the format appears
// in the dump unescaped, as #,##0"원".
const StyleWant kAmountCell{false, 11, "", "", "right", "center", kThinCell, "#,##0\"원\""};
const StyleWant kCentred{false, 11, "", "", "center", "center", kThinCell};
const StyleWant kLeft{false, 11, "", "", "left", "center", kThinCell};

// The fill is the palette's header colour ("FFE06346" for received, "FF3B82F6" for sent), and all
// four sides carry a thin line in "FFD1D5DB".
StyleWant Header(const std::string& fill) {
  return {true,
          11,
          "FFFFFFFF",
          fill,
          "center",
          "center",
          Lines{"thin", "thin", "thin", "thin", "FFD1D5DB"}};
}
// The total row draws only medium top and bottom lines, both in the ink colour; left and right
// stay empty.
StyleWant TotalLabel(const std::string& ink, const std::string& fill) {
  return {true, 11, ink, fill, "center", "center", Lines{"", "medium", "medium", "", ink}};
}
// The amount is one point larger than the label (12 against 11) and carries the won format.
StyleWant TotalAmount(const std::string& ink, const std::string& fill) {
  return {true,         12, ink, fill, "right", "center", Lines{"", "medium", "medium", "", ink},
          "#,##0\"원\""};
}

// SCOPED_TRACE tags every failure below with the cell reference; the ASSERT returns from this
// helper only, so a missing cell does not stop the calling test.
void ExpectStyle(const json& dump, const std::string& ref, const StyleWant& w) {
  SCOPED_TRACE(ref);
  ASSERT_TRUE(dump["cells"].contains(ref)) << "no cell " << ref;
  const json& c = dump["cells"][ref];
  EXPECT_EQ(c["bold"], w.bold);
  EXPECT_EQ(c["size"].get<double>(), w.size);
  if (w.color.empty()) {
    // An unset font colour is accepted either as null or as "theme:1".
    EXPECT_TRUE(c["color"].is_null() || c["color"] == "theme:1") << c["color"];
  } else {
    EXPECT_EQ(c["color"], w.color);
  }
  if (w.fill.empty()) {
    EXPECT_TRUE(c["fill"].is_null()) << c["fill"];
  } else {
    EXPECT_EQ(c["fill"], "solid");
    EXPECT_EQ(c["fillColor"], w.fill);
  }
  // Maps "" to JSON null so that an unset alignment or line compares equal to the dump's null.
  auto opt = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };
  EXPECT_EQ(c["h"], opt(w.h));
  EXPECT_EQ(c["v"], opt(w.v));
  // Pairs each side's name with a pointer into w.lines so that one loop checks all four sides.
  const std::pair<const char*, const std::string*> sides[] = {{"left", &w.lines.left},
                                                              {"top", &w.lines.top},
                                                              {"bottom", &w.lines.bottom},
                                                              {"right", &w.lines.right}};
  for (const auto& [side, style] : sides) {
    const json& line = c["border"][side];
    // Each border entry is [style, colour]; the colour is compared only when a line is drawn.
    EXPECT_EQ(line[0], opt(*style)) << side;
    if (!style->empty()) EXPECT_EQ(line[1], w.lines.color) << side;
  }
  EXPECT_EQ(c["format"], w.format);
}

// Reads the first sheet with the project's own reader; a failure is recorded without stopping the
// test and yields no rows, so the comparison that follows fails instead of crashing.
std::vector<Row> ReadBack(const std::string& path) {
  auto book = xlsx::Workbook::Open(path);
  EXPECT_TRUE(book) << book.error().message;
  if (!book) return {};
  auto rows = book->ReadRows(0);
  EXPECT_TRUE(rows) << rows.error().message;
  return rows ? *rows : std::vector<Row>{};
}

// ---- fixture ---------------------------------------------------------------------------------

class ExportTest : public ::tandi::testing::LedgerFixture {
 protected:
  // The clock is fixed at 2025-03-01 10:00, which is where the sent list's default file name gets
  // its date; the shell must be set, or every operation fails on the window-context check.
  void SetUp() override {
    LedgerFixture::SetUp();
    service.Wire(db, bus, FixedClock(LocalTime(2025, 3, 1, 10, 0, 0)));
    service.SetShell(&shell);
  }

  // Runs one statement and returns the new row id; on failure it records the error and returns 0.
  template <class... A>
  int64_t Insert(const std::string& sql, const A&... args) {
    auto id = db->With([&](Conn& c) -> Result<int64_t> {
      auto n = c.Exec(sql, args...);
      if (!n) return std::unexpected(n.error());
      return c.LastInsertId();
    });
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  int64_t Type(const std::string& name) {
    return Insert("INSERT INTO event_type (name, created_at, updated_at) VALUES (?, 'x', 'x')",
                  name);
  }
  int64_t Event(int64_t type, const std::string& title, const std::string& date,
                const std::string& location = "", const std::string& target = "") {
    return Insert(
        "INSERT INTO my_event (event_type_id, title, event_date, location, target_name, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'x', 'x')",
        type, title, date, location, target);
  }
  // Brace order is name, phone, relationship, amount, method, attendance, thanked, side, notes,
  // trashed.
  struct Gift {
    std::string name, phone, relationship;
    int64_t amount = 0;
    std::string method = "현금", attendance = "직접 참석";
    int thanked = 0;
    std::string side, notes;
    bool trashed = false;
  };
  // A trashed gift gets a non-null deleted_at, and every export query keeps only rows where
  // deleted_at is null.
  int64_t Received(int64_t event, const Gift& g) {
    return Insert(
        "INSERT INTO received (my_event_id, name, phone, relationship, amount, payment_method, "
        "attendance, is_thanked, member_side, notes, created_at, updated_at, deleted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'x', 'x', ?)",
        event, g.name, g.phone, g.relationship, g.amount, g.method, g.attendance, g.thanked, g.side,
        g.notes, g.trashed ? std::optional<std::string>("x") : std::nullopt);
  }
  // target_menu decides which export reads the field: only 'myevent' fields become columns,
  // ordered by sort_order and then id.
  int64_t Field(const std::string& menu, const std::string& name, const std::string& type,
                int order) {
    return Insert(
        "INSERT INTO custom_field (target_menu, field_name, field_type, sort_order, created_at) "
        "VALUES (?, ?, ?, ?, 'x')",
        menu, name, type, order);
  }
  // record_id is the id of a received row.
  void Value(int64_t field, int64_t record, const std::string& value) {
    Insert("INSERT INTO custom_field_value (field_id, record_id, val) VALUES (?, ?, ?)", field,
           record, value);
  }
  // attended 1 is exported as "참석", and any other value as "불참(송금)".
  struct SentGift {
    int64_t type = 0;
    std::string name, date;
    int64_t amount = 0;
    int attended = 1;
    std::string phone, relationship = "지인", method = "계좌이체", side, notes;
    bool trashed = false;
  };
  int64_t Sent(const SentGift& g) {
    return Insert(
        "INSERT INTO sent (name, phone, relationship, event_type_id, event_date, amount, "
        "payment_method, attended, member_side, notes, created_at, updated_at, deleted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'x', 'x', ?)",
        g.name, g.phone, g.relationship, g.type, g.date, g.amount, g.method, g.attended, g.side,
        g.notes, g.trashed ? std::optional<std::string>("x") : std::nullopt);
  }

  // Sorted names of the regular files in the temporary directory, used to prove that nothing was
  // written and that no temporary file remains.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  ScriptedShell shell;
  Service service;
};

// ---- received list ---------------------------------------------------------------------------

TEST_F(ExportTest, ReceivedListIsLaidOutAsTheLedgerSheetWithCustomColumns) {
  const int64_t type = Type("결혼식");
  const int64_t ev = Event(type, "우리 결혼식", "2025-05-10", "서울 웨딩홀", "김신랑");
  const int64_t ticket = Field("myevent", "식권", "checkbox", 1);
  const int64_t book = Field("myevent", "방명록 번호", "text", 2);
  Field("sent", "답례품", "text", 1);  // another menu's field is no column here
  const int64_t a = Received(ev, {"홍길동", "010-1111-2222", "친구", 50000, "계좌이체", "직접 참석",
                                  1, "신랑측", "대학 동기"});
  // The trashed gift must be left out of the rows, the head count and the total: 3 people and
  // 50000 + 100000 + 300000 = 450000.
  Received(ev, {"버린 사람", "", "지인", 999, "현금", "직접 참석", 0, "", "", true});
  const int64_t b =
      Received(ev, {"이영희", "", "직장", 100000, "현금", "불참 (계좌 송금)", 0, "신부측", ""});
  const int64_t c =
      Received(ev, {"박철수", "010-3333-4444", "가족", 300000, "현금", "직접 참석", 0, "", "메모"});
  Value(ticket, a, "1");
  Value(book, a, "17");
  // "1" reads as 예, while "false" and a missing value both read as 아니오, since only "true" or "1"
  // count as checked.
  Value(ticket, b, "false");  // b has no book number; c has no values at all

  const std::string chosen = dir.File("received");
  // The chosen path has no extension, so ".xlsx" is appended to it.
  shell.AnswerPath(chosen);
  auto path = service.ExportMyEvent(ev);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, chosen + ".xlsx");

  // Values, with our reader.
  std::vector<Row> want = {
      {"🌸 우리 결혼식 축의·부의금 장부"},
      {"일시: 2025-05-10  |  장소: 서울 웨딩홀  |  주인공: 김신랑  |  총 인원: 3명"},
      {},
      {"번호", "이름", "전화번호", "관계", "금액", "참석여부", "구분", "답례완료", "식권",
       "방명록 번호", "비고"},
      {"1", "홍길동", "010-1111-2222", "친구", "50000", "직접 참석", "신랑측", "완료", "예", "17",
       "대학 동기"},
      {"2", "이영희", "", "직장", "100000", "불참 (계좌 송금)", "신부측", "미답례", "아니오"},
      {"3", "박철수", "010-3333-4444", "가족", "300000", "직접 참석", "", "미답례", "아니오", "",
       "메모"},
      {"합 계", "", "", "", "450000"},
  };
  // Amounts read back as plain digits without the won format, and each read-back row ends at its
  // last non-empty value, which is why 이영희's row stops at "아니오".
  EXPECT_EQ(ReadBack(*path), want);
  (void)c;

  // Styles and geometry, with openpyxl.
  json d = ::tandi::testing::DumpWorkbook(*path);
  EXPECT_EQ(d["sheets"], json({"축의부의금장부"}));
  ExpectStyle(d, "A1", kTitle);
  ExpectStyle(d, "A2", kSubtitle);
  // The title is not merged; it only overflows visually, so B1 must not exist.
  EXPECT_FALSE(d["cells"].contains("B1")) << "A1 spills over empty cells";
  // Samples cover the fixed, custom and notes header columns.
  for (const char* ref : {"A4", "B4", "E4", "H4", "I4", "J4", "K4"}) {
    ExpectStyle(d, ref, Header("FFE06346"));
  }
  for (int r = 5; r <= 7; ++r) {
    const std::string row = std::to_string(r);
    ExpectStyle(d, "A" + row, kCentred);
    ExpectStyle(d, "B" + row, kLeft);
    for (const char* col : {"C", "D", "F", "G", "H", "I", "J"}) ExpectStyle(d, col + row, kCentred);
    ExpectStyle(d, "E" + row, kAmountCell);
    ExpectStyle(d, "K" + row, kLeft);
    // Heights are keyed by the row number as a string.
    EXPECT_EQ(d["heights"][row], 22.0);
  }
  // The running number and the amount are written as numbers, not as text.
  EXPECT_EQ(d["cells"]["A5"]["value"], 1);  // numeric, not text
  EXPECT_EQ(d["cells"]["E5"]["value"], 50000);
  // The total label spanning A to D is the sheet's only merge.
  EXPECT_EQ(d["merged"], json({"A8:D8"}));
  // openpyxl shows a merged range through its first cell.
  ExpectStyle(d, "A8", TotalLabel("FF991B1B", "FFFEE2E2"));
  EXPECT_EQ(d["cells"]["A8"]["value"], "합 계");
  ExpectStyle(d, "E8", TotalAmount("FF991B1B", "FFFEE2E2"));
  EXPECT_EQ(d["cells"]["E8"]["value"], 450000);
  EXPECT_FALSE(d["cells"].contains("F8")) << "the total row stops at the amount";
  EXPECT_EQ(d["heights"]["4"], 28.0);
  EXPECT_EQ(d["heights"]["8"], 26.0);
  // The title row and the blank spacer row keep the default height.
  EXPECT_FALSE(d["heights"].contains("1"));
  EXPECT_FALSE(d["heights"].contains("3"));
  // The first eight columns take fixed widths; each custom column and the notes column take 18.
  json widths = {{"A", 8},  {"B", 14}, {"C", 16}, {"D", 12}, {"E", 18}, {"F", 12},
                 {"G", 12}, {"H", 12}, {"I", 18}, {"J", 18}, {"K", 18}};
  EXPECT_EQ(d["widths"], widths);

  // The payment method appears nowhere.
  for (const auto& [ref, cell] : d["cells"].items()) {
    if (cell["value"].is_string()) {
      EXPECT_EQ(cell["value"].get<std::string>().find("계좌이체"), std::string::npos) << ref;
    }
  }

  const auto events = recorder->events();
  // A successful export publishes exactly one event.
  ASSERT_EQ(events.size(), 1u);
  const tandi::Event& e = events[0];
  EXPECT_EQ(e.topic, "excelio.exported");
  EXPECT_EQ(e.source, "excelio");
  EXPECT_EQ(e.payload, json({{"path", *path}, {"type", "myevent"}}));
}

TEST_F(ExportTest, AnEventWithoutGiftsGivesTheHeaderAndAZeroTotal) {
  const int64_t ev = Event(Type("돌잔치"), "첫돌", "2025-06-01");
  shell.AnswerPath(dir.File("empty.xlsx"));
  auto path = service.ExportMyEvent(ev);
  ASSERT_TRUE(path) << path.error().message;

  std::vector<Row> rows = ReadBack(*path);
  // Five rows: title, subtitle, blank, header and total.
  ASSERT_EQ(rows.size(), 5u);
  // An empty location or target leaves two spaces between its label and the next separator.
  EXPECT_EQ(rows[1], Row{"일시: 2025-06-01  |  장소:   |  주인공:   |  총 인원: 0명"});
  // With no custom fields the header holds the eight fixed columns plus 비고.
  EXPECT_EQ(rows[3].size(), 9u);
  EXPECT_EQ(rows[3].back(), "비고");
  EXPECT_EQ(rows[4], (Row{"합 계", "", "", "", "0"}));

  json d = ::tandi::testing::DumpWorkbook(*path);
  // With no gifts the total row moves up to row 5, directly under the header.
  EXPECT_EQ(d["merged"], json({"A5:D5"}));
  EXPECT_EQ(d["cells"]["E5"]["value"], 0);
  EXPECT_EQ(d["heights"]["5"], 26.0);
  EXPECT_EQ(d["widths"].size(), 9u);
}

TEST_F(ExportTest, ReceivedExportAsksWithASafeDefaultNameAndKeepsTheChosenExtension) {
  const int64_t ev = Event(Type("결혼식"), "a/b: c?d*e\"f<g>h|i\\j 한글 1", "2025-05-10");

  struct Case {
    std::string chosen;
    std::string written;
  };
  // An upper-case .XLSX is kept as it is, a missing extension gets .xlsx, and .xls is treated as
  // foreign and has .xlsx appended after it.
  const Case cases[] = {
      {dir.File("upper.XLSX"), dir.File("upper.XLSX")},
      {dir.File("plain"), dir.File("plain.xlsx")},
      {dir.File("other.xls"), dir.File("other.xls.xlsx")},
  };
  for (const auto& c : cases) {
    shell.AnswerPath(c.chosen);
    auto path = service.ExportMyEvent(ev);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, c.written);
    EXPECT_TRUE(std::filesystem::exists(c.written));
  }
  auto asked = shell.asked();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, ScriptedShell::Kind::kSave);
  EXPECT_EQ(asked[0].options.title, "나의 경조사 장부 엑셀 내보내기");
  EXPECT_EQ(asked[0].options.defaultName, "탄디경조사_a_b__c_d_e_f_g_h_i_j_한글_1_2025-05-10.xlsx");
  EXPECT_EQ(asked[0].options.filterName, "Excel 통합 문서 (*.xlsx)");
  EXPECT_EQ(asked[0].options.filterPattern, "*.xlsx");
}

TEST_F(ExportTest, CancelledOrFailedDialogsWriteNothingAndAnnounceNothing) {
  const int64_t ev = Event(Type("결혼식"), "행사", "2025-05-10");
  Received(ev, {"홍길동", "", "친구", 1000});
  Sent({Type("장례식"), "김", "2025-01-01", 50000});
  const auto before = Files();

  shell.AnswerCancel();
  // A cancel and a dialog error both succeed with an empty path; value_or("?") tells that apart
  // from a returned error.
  EXPECT_EQ(service.ExportMyEvent(ev).value_or("?"), "");
  shell.AnswerError("대화상자를 열 수 없습니다");
  EXPECT_EQ(service.ExportMyEvent(ev).value_or("?"), "");
  shell.AnswerCancel();
  EXPECT_EQ(service.ExportSent(0).value_or("?"), "");
  shell.AnswerCancel();
  EXPECT_EQ(service.DownloadTemplate().value_or("?"), "");

  // Each of the four calls asked once, yet no file appeared and no event was published.
  EXPECT_EQ(shell.asked().size(), 4u);
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(ExportTest, EveryOperationNeedsTheWindowContextFirst) {
  // Wired without a shell (and without a clock), so every entry point must stop at the
  // window-context check.
  Service early;
  early.Wire(db, bus);
  const std::string want = "윈도우 화면 컨텍스트가 준비되지 않았습니다.";
  EXPECT_EQ(early.ExportMyEvent(1).error().message, want);
  EXPECT_EQ(early.ExportSent(0).error().message, want);
  EXPECT_EQ(early.DownloadTemplate().error().message, want);
  EXPECT_EQ(early.ImportReceived(1).error().message, want);
  // The checks fail before any dialog is opened.
  EXPECT_TRUE(shell.asked().empty());
}

TEST_F(ExportTest, AMissingEventFailsBeforeAnyDialog) {
  shell.AnswerPath(dir.File("x.xlsx"));
  // The event lookup happens before the dialog, so the queued answer is never used.
  auto got = service.ExportMyEvent(4242);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("행사 정보를 찾을 수 없습니다: "))
      << got.error().message;
  EXPECT_TRUE(shell.asked().empty());
}

TEST_F(ExportTest, AFailedSaveIsReportedAndLeavesNoFileBehind) {
  const int64_t ev = Event(Type("결혼식"), "행사", "2025-05-10");
  Received(ev, {"홍길동", "", "친구", 1000});
  std::filesystem::create_directory(dir.File("locked"));
  std::filesystem::permissions(
      dir.File("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root ignores the read-only bit, so the locked case runs only where writing is really refused.
  const bool enforced = ::access(dir.File("locked").c_str(), W_OK) != 0;  // not as root

  // One target has no parent folder, the other lies in a folder that cannot be written.
  const std::string targets[] = {dir.File("missing/folder/x.xlsx"), dir.File("locked/x.xlsx")};
  for (const auto& target : targets) {
    if (!enforced && target.find("locked") != std::string::npos) continue;
    shell.AnswerPath(target);
    auto got = service.ExportMyEvent(ev);
    ASSERT_FALSE(got) << target;
    EXPECT_TRUE(got.error().message.starts_with("엑셀 파일 저장 실패: ")) << got.error().message;
  }
  // A failed save leaves no partial or temporary file in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("locked")));
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(ExportTest, ASavedExportReplacesAnExistingFileWhole) {
  const int64_t ev = Event(Type("결혼식"), "행사", "2025-05-10");
  Received(ev, {"홍길동", "", "친구", 1000});
  ::tandi::testing::RunPython("open(__import__('sys').argv[1], 'w').write('old' * 100000)",
                              {dir.File("same.xlsx")});
  shell.AnswerPath(dir.File("same.xlsx"));
  ASSERT_TRUE(service.ExportMyEvent(ev));
  // Row index 4 is the first gift row, and column index 1 is its name.
  EXPECT_EQ(ReadBack(dir.File("same.xlsx"))[4][1], "홍길동");
  // No temporary file stays beside it.
  EXPECT_EQ(Files(), (std::vector<std::string>{"same.xlsx"}));
}

TEST_F(ExportTest, TextThatXmlCannotHoldOrThatIsTooLongStillGivesAReadableWorkbook) {
  const int64_t ev = Event(Type("결혼식"), "행사", "2025-05-10");
  // \x01 and \x1F are not allowed in XML 1.0 text, while tab and newline are; the name must still
  // read back unchanged.
  const std::string control = std::string("앞") + '\x01' + "\x1F뒤\t탭\n줄";
  const std::string longNote(40000, 'x');
  Received(ev, {control, "", "친구", 1000, "현금", "직접 참석", 0, "", longNote});
  shell.AnswerPath(dir.File("odd.xlsx"));
  auto path = service.ExportMyEvent(ev);
  ASSERT_TRUE(path) << path.error().message;

  std::vector<Row> rows = ReadBack(*path);
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[4][1], control);
  // With no custom fields the notes column is I (index 8), and its 40000 characters are cut to
  // kMaxCellChars.
  EXPECT_EQ(rows[4][8].size(), xlsx::kMaxCellChars);
  json d = ::tandi::testing::DumpWorkbook(*path);  // openpyxl loads it too
  EXPECT_EQ(d["cells"]["I5"]["value"].get<std::string>().size(), xlsx::kMaxCellChars);
}

// ---- sent list -------------------------------------------------------------------------------

TEST_F(ExportTest, SentListIsLaidOutAsTheSpendingSheetNewestFirst) {
  const int64_t funeral = Type("장례식");
  const int64_t wedding = Type("결혼식");
  // Brace order is type, name, date, amount, attended, phone, relationship, method, side, notes,
  // trashed; unset fields take the defaults 지인 and 계좌이체.
  Sent({wedding, "김하나", "2025-01-05", 50000, 1, "010-1", "친구", "현금", "본인", "메모"});
  Sent({funeral, "이둘", "2025-02-01", 100000, 0});
  Sent({wedding, "박셋", "2025-02-01", 70000, 1});
  Sent({wedding, "버림", "2025-03-01", 1, 1, "", "", "", "", "", true});
  Field("sent", "답례품", "text", 1);  // sent fields are not exported
  // A row whose type has gone (only possible with the foreign keys off).
  ASSERT_TRUE(db->With([](Conn& c) { return c.ExecScript("PRAGMA foreign_keys = OFF"); }));
  Sent({999, "고아", "2024-12-31", 10000, 1});
  ASSERT_TRUE(db->With([](Conn& c) { return c.ExecScript("PRAGMA foreign_keys = ON"); }));

  shell.AnswerPath(dir.File("sent.xlsx"));
  auto path = service.ExportSent(0);
  ASSERT_TRUE(path) << path.error().message;
  auto asked = shell.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].options.title, "보낸 경조사비 장부 엑셀 내보내기");
  // The date in the default name comes from the fixed clock.
  EXPECT_EQ(asked[0].options.defaultName, "탄디경조사_보낸내역_2025-03-01.xlsx");
  EXPECT_EQ(asked[0].options.filterPattern, "*.xlsx");

  // Newest date first, and on equal dates the higher id first, so 박셋 comes before 이둘; the trashed
  // row is left out, and the total is 70000 + 100000 + 50000 + 10000 = 230000.
  std::vector<Row> want = {
      {"🌿 보낸 경조사비 지출 장부"},
      {},
      {"번호", "날짜", "상대방", "전화번호", "관계", "경조사 종류", "금액", "지출수단", "참석여부",
       "구분", "비고"},
      {"1", "2025-02-01", "박셋", "", "지인", "결혼식", "70000", "계좌이체", "참석"},
      {"2", "2025-02-01", "이둘", "", "지인", "장례식", "100000", "계좌이체", "불참(송금)"},
      {"3", "2025-01-05", "김하나", "010-1", "친구", "결혼식", "50000", "현금", "참석", "본인",
       "메모"},
      {"4", "2024-12-31", "고아", "", "지인", "기타", "10000", "계좌이체", "참석"},
      {"합 계", "", "", "", "", "", "230000"},
  };
  EXPECT_EQ(ReadBack(*path), want);

  json d = ::tandi::testing::DumpWorkbook(*path);
  EXPECT_EQ(d["sheets"], json({"보낸경조사비"}));
  ExpectStyle(d, "A1", kTitle);
  for (const char* ref : {"A3", "F3", "K3"}) ExpectStyle(d, ref, Header("FF3B82F6"));
  for (const char* col : {"A", "B", "D", "E", "F", "H", "I", "J"})
    ExpectStyle(d, col + std::string("4"), kCentred);
  ExpectStyle(d, "C4", kLeft);
  ExpectStyle(d, "K4", kLeft);
  ExpectStyle(d, "G4", kAmountCell);
  // The sent label spans A to F, and the amount sits in G.
  EXPECT_EQ(d["merged"], json({"A8:F8"}));
  ExpectStyle(d, "A8", TotalLabel("FF1E40AF", "FFDBEAFE"));
  ExpectStyle(d, "G8", TotalAmount("FF1E40AF", "FFDBEAFE"));
  EXPECT_FALSE(d["cells"].contains("H8"));
  // The sent sheet has no subtitle, and only the header, the four data rows and the total get
  // heights.
  EXPECT_EQ(d["heights"],
            json({{"3", 28.0}, {"4", 22.0}, {"5", 22.0}, {"6", 22.0}, {"7", 22.0}, {"8", 26.0}}));
  json widths = {{"A", 8},  {"B", 13}, {"C", 14}, {"D", 16}, {"E", 12}, {"F", 14},
                 {"G", 18}, {"H", 12}, {"I", 12}, {"J", 12}, {"K", 24}};
  EXPECT_EQ(d["widths"], widths);
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].payload, json({{"path", *path}, {"type", "sent"}}));
}

TEST_F(ExportTest, SentListFollowsTheEventTypeFilter) {
  const int64_t funeral = Type("장례식");
  const int64_t wedding = Type("결혼식");
  Sent({wedding, "결혼A", "2025-01-01", 1});
  Sent({funeral, "장례B", "2025-01-02", 2});
  Sent({wedding, "결혼C", "2025-01-03", 3});

  struct Case {
    int64_t filter;
    std::vector<std::string> names;
  };
  // Any filter at or below zero means all types, while an unknown type gives no data rows but
  // still a total row.
  const Case cases[] = {{0, {"결혼C", "장례B", "결혼A"}},
                        {-3, {"결혼C", "장례B", "결혼A"}},
                        {wedding, {"결혼C", "결혼A"}},
                        {funeral, {"장례B"}},
                        {777, {}}};
  for (const auto& c : cases) {
    shell.AnswerPath(dir.File("f" + std::to_string(c.filter) + ".xlsx"));
    auto path = service.ExportSent(c.filter);
    ASSERT_TRUE(path) << path.error().message;
    std::vector<Row> rows = ReadBack(*path);
    std::vector<std::string> names;
    // Data rows run from index 3 up to the row before the total, and the partner's name is at
    // index 2.
    for (size_t r = 3; r + 1 < rows.size(); ++r) names.push_back(rows[r][2]);
    EXPECT_EQ(names, c.names) << "filter " << c.filter;
    EXPECT_EQ(rows.back()[0], "합 계");
  }
}

// ---- template --------------------------------------------------------------------------------

TEST_F(ExportTest, TemplateHasTheEightHeadersAndTwoSampleRows) {
  shell.AnswerPath(dir.File("양식"));
  auto path = service.DownloadTemplate();
  ASSERT_TRUE(path) << path.error().message;
  // The chosen name has no extension, so ".xlsx" is appended.
  EXPECT_EQ(*path, dir.File("양식.xlsx"));
  auto asked = shell.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].options.title, "축의·부의금 엑셀 가져오기 양식 저장");
  EXPECT_EQ(asked[0].options.defaultName, "축의부의금_가져오기_양식.xlsx");
  EXPECT_TRUE(recorder->events().empty()) << "the template announces nothing";

  std::vector<Row> rows = ReadBack(*path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{"이름(필수)", "전화번호", "관계", "금액(필수)",
                          "참석여부(직접참석/불참지인전달/불참송금)", "구분", "답례완료(예/아니오)",
                          "비고"}));
  // Apart from the first column, the sample rows are compared exactly; the sample names only have
  // to be non-empty.
  EXPECT_EQ(Row(rows[1].begin() + 1, rows[1].end()),
            (Row{"010-1234-5678", "친구", "50000", "직접 참석", "신랑측", "예", "고등학교 동창"}));
  EXPECT_EQ(Row(rows[2].begin() + 1, rows[2].end()),
            (Row{"010-9876-5432", "직장/동료", "100000", "불참 (계좌 송금)", "신랑측", "아니오",
                 "동행인 1명"}));
  EXPECT_FALSE(rows[1][0].empty());
  EXPECT_FALSE(rows[2][0].empty());

  json d = ::tandi::testing::DumpWorkbook(*path);
  EXPECT_EQ(d["sheets"], json({"가져오기양식"}));
  // The template header has no borders, and its font size 0 leaves the writer's default of 11.
  StyleWant header{true, 11, "FFFFFFFF", "FF4B5563", "center", "center"};
  for (const char* col : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
    ExpectStyle(d, col + std::string("1"), header);
    // The sample cells are written without a style, so every attribute is at its default.
    ExpectStyle(d, col + std::string("2"), StyleWant{});
  }
  EXPECT_EQ(d["cells"]["D2"]["value"], 50000);
  EXPECT_EQ(d["cells"]["D3"]["value"], 100000);
  EXPECT_TRUE(d["merged"].empty());
  // The template sets no row heights and merges no cells.
  EXPECT_TRUE(d["heights"].empty());
  json widths = {{"A", 15}, {"B", 18}, {"C", 14}, {"D", 16},
                 {"E", 18}, {"F", 14}, {"G", 18}, {"H", 25}};
  EXPECT_EQ(d["widths"], widths);
}

}  // namespace
}  // namespace tandi::excelio
