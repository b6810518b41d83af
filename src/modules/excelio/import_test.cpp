/*
 * Exercises ImportReceived end to end. Each test builds a workbook with the support writers,
 * scripts the shell's dialog answer, runs the import, and then checks three things: the returned
 * counts, the rows read back from the received table, and the events the recorder caught on the
 * bus. The fixture creates a real my_event row first, so its id satisfies the foreign key that the
 * inserts reference.
 */
#include <gtest/gtest.h>

#include "modules/excelio/service.h"
#include "tests/support/openpyxl.h"
#include "tests/support/scripted_shell.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

namespace tandi::excelio {
namespace {

using nlohmann::json;
using ::tandi::testing::MinimalWorkbook;
using ::tandi::testing::ScriptedShell;
using ::tandi::testing::SheetXml;

// A fixed instant, so every stored created_at and updated_at can be compared with Rfc3339(kNow)
// exactly.
const TimePoint kNow = LocalTime(2025, 3, 1, 10, 30, 0);

// {"A1": value, …} as openpyxl cells of one sheet.
json Cells(const std::vector<std::pair<std::string, json>>& cells) {
  // Keeps the cells in the order given, each as an object with ref and value that the workbook
  // writer consumes.
  json out = json::array();
  for (const auto& [ref, value] : cells) out.push_back({{"ref", ref}, {"value", value}});
  return out;
}

class ImportTest : public ::tandi::testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    // A fixed clock makes the import's timestamp predictable. The shell pointer must stay valid
    // for the whole test, which it does because it is a member.
    service.Wire(db, bus, FixedClock(kNow));
    service.SetShell(&shell);
    // Inserts an event type, then a my_event using that type's LastInsertId. The second
    // LastInsertId is then the my_event id, so the two inserts must stay in this order.
    auto made = db->With([](Conn& c) -> Result<int64_t> {
      auto t = c.Exec(
          "INSERT INTO event_type (name, created_at, updated_at) VALUES ('결혼식', 'x', 'x')");
      if (!t) return std::unexpected(t.error());
      auto e = c.Exec(
          "INSERT INTO my_event (event_type_id, title, event_date, created_at, updated_at)"
          " VALUES (?, '우리 결혼식', '2025-05-10', 'x', 'x')",
          c.LastInsertId());
      if (!e) return std::unexpected(e.error());
      return c.LastInsertId();
    });
    ASSERT_TRUE(made) << made.error().message;
    eventId = *made;
  }

  // Mirrors the SELECT column by column, in its order. The defaulted equality lets whole tables be
  // compared as vectors.
  struct Stored {
    int64_t eventId;
    std::string name, phone, phoneClean, relationship;
    int64_t amount;
    std::string method, attendance;
    int64_t thanked;
    std::string side, notes, createdAt, updatedAt;
    bool operator==(const Stored&) const = default;
  };
  // Ordered by id, so rows come back in insertion order, which is sheet order. A failed query is
  // flagged and yields an empty vector.
  std::vector<Stored> StoredRows() {
    auto rows = db->With([](Conn& c) {
      return c.Query(
          "SELECT my_event_id, name, phone, phone_clean, relationship, amount, payment_method,"
          " attendance, is_thanked, member_side, notes, created_at, updated_at"
          " FROM received ORDER BY id",
          [](const Stmt& s) {
            return Stored{s.Int(0),   s.Text(1),  s.Text(2), s.Text(3), s.Text(4),
                          s.Int(5),   s.Text(6),  s.Text(7), s.Int(8),  s.Text(9),
                          s.Text(10), s.Text(11), s.Text(12)};
          });
    });
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<Stored>{});
  }

  // Scripts the dialog to answer with path before calling the import, since the import always asks
  // the shell for a file first.
  Result<std::optional<ImportResult>> Import(const std::string& path, int64_t event) {
    shell.AnswerPath(path);
    return service.ImportReceived(event);
  }

  // The import is refused with `message`, leaving the table and the bus untouched.
  void ExpectRefused(const std::string& path, const std::string& message, bool prefix = false) {
    auto got = Import(path, eventId);
    ASSERT_FALSE(got) << path;
    // Prefix mode is for messages whose tail comes from the reader or the zip layer, where only
    // the leading text is fixed.
    if (prefix) {
      EXPECT_TRUE(got.error().message.starts_with(message)) << got.error().message;
    } else {
      EXPECT_EQ(got.error().message, message);
    }
    // Both tables and bus are checked, because a refusal must happen before any transaction or
    // publish.
    EXPECT_TRUE(StoredRows().empty());
    EXPECT_TRUE(recorder->events().empty());
  }

  ScriptedShell shell;
  Service service;
  int64_t eventId = 0;
};

// Header words are found inside cleaned text. " 성 명 " loses all its white space and becomes 성명, so
// it is the name column. "축의금\n(원)" becomes 축의금(원), which contains 축의금, so it is the amount
// column. Column B has no header and gets no role. The second sheet is never read, because only
// sheet 0 is imported.
TEST_F(ImportTest, ImportsAHandMadeSheetByItsHeaderWords) {
  json spec = {{"sheets",
                {{{"title", "명단"},
                  {"cells", Cells({{"A1", " 성 명 "},
                                   {"C1", "연락처"},
                                   {"D1", "축의금\n(원)"},
                                   {"E1", "메모"},
                                   {"F1", "답례"},
                                   {"A2", "김하나"},
                                   {"C2", "010.1234.5678"},
                                   {"D2", "50,000원"},
                                   {"E2", "첫째 "},
                                   {"F2", "예"},
                                   {"A3", "이둘"},
                                   {"D3", " 50 000 "},
                                   {"F3", true},
                                   // row 4 is empty
                                   {"A5", "박셋"},
                                   {"D5", "5e4"},
                                   {"F5", "O"},
                                   {"A6", "최넷"},
                                   {"D6", 12345.9},
                                   {"F6", "완료"},
                                   {"A7", "정다섯"},
                                   {"D7", "5만원"},
                                   {"D8", 30000},  // an amount without a name: silent
                                   {"A9", "한영"},
                                   {"D9", 0},
                                   {"A10", "  강일곱  "},
                                   {"D10", -500}})}},
                 {{"title", "다른 시트"}, {"cells", Cells({{"A1", "이름"}, {"B1", "금액"}})}}}}};
  for (json& cell : spec["sheets"][0]["cells"]) {
    // The display format must not leak into the amount. The stored value is 12345, from truncating
    // 12345.9, not the shown 12,346.
    if (cell["ref"] == "D6") cell["format"] = "#,##0\"원\"";  // shown as 12,346원
  }
  ::tandi::testing::WriteWorkbook(dir.File("hand.xlsx"), spec);

  auto got = Import(dir.File("hand.xlsx"), eventId);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->has_value());
  const ImportResult& r = **got;
  // Rows 2 to 10 give nine data rows. The five skips are: row 4 is empty, row 8 has no name and is
  // skipped silently, and rows 7, 9 and 10 have amounts that are not positive or not readable.
  EXPECT_EQ(r.totalRows, 9);
  EXPECT_EQ(r.successRows, 4);
  EXPECT_EQ(r.skippedRows, 5);
  // Only amount failures are reported. 5만원 parses to 0, and 0 and -500 fail the at-least-one rule.
  // The name 강일곱 appears trimmed.
  EXPECT_EQ(r.errors, (std::vector<std::string>{
                          "7행: '정다섯' 님의 금액이 올바르지 않아 건너뛰었습니다.",
                          "9행: '한영' 님의 금액이 올바르지 않아 건너뛰었습니다.",
                          "10행: '강일곱' 님의 금액이 올바르지 않아 건너뛰었습니다.",
                      }));

  const std::string at = Rfc3339(kNow);
  auto row = [&](std::string name, std::string phone, std::string clean, int64_t amount,
                 int64_t thanked, std::string notes) {
    return Stored{eventId,     name,    phone, clean, "지인", amount, "현금",
                  "직접 참석", thanked, "",    notes, at,     at};
  };
  // 50,000원 loses the comma and 원. " 50 000 " loses its spaces. 5e4 parses as a double. The note
  // "첫째 " is trimmed. Empty relationship, method and attendance cells take their defaults, and an
  // O in the thanked column counts as not thanked.
  EXPECT_EQ(StoredRows(), (std::vector<Stored>{
                              row("김하나", "010.1234.5678", "01012345678", 50000, 1, "첫째"),
                              row("이둘", "", "", 50000, 1, ""),
                              row("박셋", "", "", 50000, 0, ""),
                              row("최넷", "", "", 12345, 1, ""),
                          }));

  auto asked = shell.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, ScriptedShell::Kind::kOpen);
  EXPECT_EQ(asked[0].options.title, "축의·부의금 엑셀 파일 선택");
  EXPECT_EQ(asked[0].options.filterName, "Excel 통합 문서 (*.xlsx)");
  EXPECT_EQ(asked[0].options.filterPattern, "*.xlsx");

  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "received.created");
  EXPECT_EQ(events[0].source, "received");
  EXPECT_EQ(events[0].payload, json({{"imported", 4}}));
  EXPECT_EQ(events[1].topic, "myevent.updated");
  EXPECT_EQ(events[1].source, "myevent");
  EXPECT_EQ(events[1].payload, json({{"id", eventId}}));

  // A non-empty error list serialises as an array of three strings.
  EXPECT_EQ(json(r)["errors"].size(), 3u);
}

// DownloadTemplate writes the template to the same path, so this is a round trip. The template's
// own sample rows must import with no skips.
TEST_F(ImportTest, TheTemplateFilledInAsItIsImportsItsTwoSamples) {
  shell.AnswerPath(dir.File("양식.xlsx"));
  ASSERT_TRUE(service.DownloadTemplate());
  auto got = Import(dir.File("양식.xlsx"), eventId);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((**got).totalRows, 2);
  EXPECT_EQ((**got).successRows, 2);
  EXPECT_EQ((**got).skippedRows, 0);
  // With no errors, the JSON form of errors is null rather than an empty array.
  EXPECT_TRUE(json(**got)["errors"].is_null());

  auto rows = StoredRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].relationship, "친구");
  EXPECT_EQ(rows[0].amount, 50000);
  EXPECT_EQ(rows[0].thanked, 1);
  EXPECT_EQ(rows[0].attendance, "직접 참석");
  EXPECT_EQ(rows[0].phoneClean, "01012345678");
  EXPECT_EQ(rows[0].side, "신랑측");
  EXPECT_EQ(rows[0].notes, "고등학교 동창");
  EXPECT_EQ(rows[1].relationship, "직장/동료");
  EXPECT_EQ(rows[1].amount, 100000);
  EXPECT_EQ(rows[1].thanked, 0);
  EXPECT_EQ(rows[1].attendance, "불참 (계좌 송금)");
  EXPECT_EQ(rows[1].method, "현금");
}

// Shared strings written by hand: rich-text runs are joined, preserved spaces are kept, and cells
// carry no r attribute, so cells are placed by their order in the row.
TEST_F(ImportTest, ReadsSharedStringsAsOfficeSuitesWriteThem) {
  // Rich-text runs, preserved spaces, cells without references, a number cell with its type.
  const std::string sst =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"5\">"
      "<si><t xml:space=\"preserve\">이름 </t></si>"
      "<si><r><rPr><b val=\"true\"/></rPr><t>금</t></r><r><t>액</t></r></si>"
      "<si><t>관계</t></si>"
      "<si><r><t xml:space=\"preserve\">홍 </t></r><r><t>길동</t></r></si>"
      "<si><t>사촌</t></si></sst>";
  MinimalWorkbook({{"Sheet1", "worksheets/sheet1.xml"}}, sst)
      .Add("xl/worksheets/sheet1.xml",
           SheetXml("<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
                    "<c t=\"s\"><v>2</v></c></row>"
                    "<row r=\"2\"><c t=\"s\"><v>3</v></c><c t=\"n\"><v>70000</v></c>"
                    "<c t=\"s\"><v>4</v></c></row>"))
      .Save(dir.File("office.xlsx"));
  auto got = Import(dir.File("office.xlsx"), eventId);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((**got).successRows, 1);
  auto rows = StoredRows();
  ASSERT_EQ(rows.size(), 1u);
  // The runs "홍 " and 길동 join with the inner space intact, because trimming only touches the ends
  // of a cell.
  EXPECT_EQ(rows[0].name, "홍 길동");
  EXPECT_EQ(rows[0].amount, 70000);
  EXPECT_EQ(rows[0].relationship, "사촌");
}

// Event 424242 does not exist, so every insert fails its foreign key. Such failures leave the
// transaction open, so each row is reported and skipped instead of aborting the import. The empty
// commit then succeeds, and both events are still published.
TEST_F(ImportTest, AnEventWithoutARowReportsEveryRowAndStoresNothing) {
  json spec = {{"sheets",
                {{{"title", "S"},
                  {"cells", Cells({{"A1", "이름"},
                                   {"B1", "금액"},
                                   {"A2", "가"},
                                   {"B2", 1000},
                                   {"A3", "나"},
                                   {"B3", 2000}})}}}}};
  ::tandi::testing::WriteWorkbook(dir.File("two.xlsx"), spec);
  auto got = Import(dir.File("two.xlsx"), 424242);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((**got).successRows, 0);
  EXPECT_EQ((**got).skippedRows, 2);
  ASSERT_EQ((**got).errors.size(), 2u);
  EXPECT_TRUE((**got).errors[0].starts_with("2행: DB 저장 오류 (")) << (**got).errors[0];
  EXPECT_NE((**got).errors[0].find("FOREIGN KEY"), std::string::npos) << (**got).errors[0];
  EXPECT_TRUE((**got).errors[1].starts_with("3행: DB 저장 오류 ("));
  EXPECT_TRUE(StoredRows().empty());
  EXPECT_EQ(recorder->topics(), (std::vector<std::string>{"received.created", "myevent.updated"}));
}

// Each file must be refused before anything is written. The cut file truncates a valid zip to two
// thirds of its size, and the text file is CSV bytes under an .xlsx name.
TEST_F(ImportTest, WorkbooksThatCannotBeImportedAreRefusedWithoutWritingAnything) {
  ::tandi::testing::WriteWorkbook(
      dir.File("good.xlsx"),
      {{"sheets",
        {{{"title", "S"},
          {"cells", Cells({{"A1", "이름"}, {"B1", "금액"}, {"A2", "가"}, {"B2", 1000}})}}}}});
  const std::string good = ::tandi::testing::ReadFileBytes(dir.File("good.xlsx"));
  ::tandi::testing::WriteFileBytes(dir.File("cut.xlsx"), good.substr(0, good.size() * 2 / 3));
  ::tandi::testing::WriteFileBytes(dir.File("text.xlsx"), "이름,금액\n가,1000\n");

  // Pads the sheet with 70 MiB of spaces (70 << 20), which the reader is expected to reject as too
  // large once unpacked.
  MinimalWorkbook({{"S", "worksheets/sheet1.xml"}})
      .Add("xl/worksheets/sheet1.xml",
           SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>이름</t></is></c></row>" +
                    std::string(70 << 20, ' ')))
      .Save(dir.File("bomb.xlsx"));
  MinimalWorkbook({}).Save(dir.File("nosheet.xlsx"));
  // The c element is never closed, so the sheet XML cannot be parsed.
  MinimalWorkbook({{"S", "worksheets/sheet1.xml"}})
      .Add("xl/worksheets/sheet1.xml", SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"))
      .Save(dir.File("badxml.xlsx"));

  auto write = [&](const std::string& name, json sheets) {
    ::tandi::testing::WriteWorkbook(dir.File(name), {{"sheets", sheets}});
  };
  // The data sits on the second sheet. Only the first sheet is read, and it is empty, which gives
  // fewer than two rows.
  write(
      "empty-first.xlsx",
      json::array({{{"title", "빈 시트"}, {"cells", json::array()}},
                   {{"title", "자료"},
                    {"cells", Cells({{"A1", "이름"}, {"B1", "금액"}, {"A2", "가"}, {"B2", 1}})}}}));
  write("header-only.xlsx",
        json::array({{{"title", "S"}, {"cells", Cells({{"A1", "이름"}, {"B1", "금액"}})}}}));
  // 번호 matches no role word, so no name column is found.
  write(
      "no-name.xlsx",
      json::array({{{"title", "S"},
                    {"cells", Cells({{"A1", "번호"}, {"B1", "금액"}, {"A2", "1"}, {"B2", 5}})}}}));
  // 비고 becomes the notes column, and no header supplies an amount.
  write("no-amount.xlsx",
        json::array(
            {{{"title", "S"},
              {"cells", Cells({{"A1", "이름"}, {"B1", "비고"}, {"A2", "가"}, {"B2", "5"}})}}}));

  const std::string columns =
      "엑셀 첫 줄에서 '이름'과 '금액' 열을 찾을 수 없습니다.\n양식을 확인해주세요.";
  struct Case {
    const char* file;
    std::string message;
    bool prefix;
  };
  const Case cases[] = {
      {"cut.xlsx", "엑셀 파일을 열 수 없습니다: ", true},
      {"text.xlsx", "엑셀 파일을 열 수 없습니다: Excel 통합 문서(.xlsx) 형식이 아닙니다", false},
      {"missing.xlsx", "엑셀 파일을 열 수 없습니다: 파일이 없습니다", false},
      {"bomb.xlsx", "엑셀 파일을 열 수 없습니다: 압축을 풀면 너무 큰 파일입니다", true},
      {"badxml.xlsx", "엑셀 파일을 열 수 없습니다: 파일이 손상되었습니다", true},
      {"nosheet.xlsx", "엑셀 파일에 시트가 없습니다.", false},
      {"empty-first.xlsx", "데이터가 없거나 읽을 수 없습니다.", false},
      {"header-only.xlsx", "데이터가 없거나 읽을 수 없습니다.", false},
      {"no-name.xlsx", columns, false},
      {"no-amount.xlsx", columns, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ExpectRefused(dir.File(c.file), c.message, c.prefix);
  }
}

// A cancelled dialog and a dialog error both return success with no value, so callers cannot tell
// them apart. Neither touches the table or the bus.
TEST_F(ImportTest, ACancelledDialogImportsNothing) {
  shell.AnswerCancel();
  auto cancelled = service.ImportReceived(eventId);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
  shell.AnswerError("대화상자 오류");
  auto failed = service.ImportReceived(eventId);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->has_value());
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_TRUE(StoredRows().empty());
}

}  // namespace
}  // namespace tandi::excelio
