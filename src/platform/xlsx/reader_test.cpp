/*
 * Tests Workbook, CellName, ParseCellName and FormatNumber by building workbooks in a temporary
 * directory with the zip and workbook builders, then comparing the rows read or the error text.
 * Most tests go through ReadFirstSheet, which opens a file and reads sheet 0. The limit tests
 * shrink Limits so that small files trip each bound. The last test damages one stored workbook at
 * random many times and asks only that every read returns.
 */
#include "platform/xlsx/reader.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/openpyxl.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

namespace tandi::xlsx {
namespace {

using ::tandi::testing::MinimalWorkbook;
using ::tandi::testing::SheetXml;
using ::tandi::testing::TempDir;
using ::tandi::testing::ZipBuilder;

// Opens and reads the first sheet; the first error of either step.
Result<std::vector<Row>> ReadFirstSheet(const std::string& path, const Limits& limits = {}) {
  // The limits are passed on so that the error cases can run with small bounds.
  auto book = Workbook::Open(path, limits);
  if (!book) return std::unexpected(book.error());
  // A workbook with no sheets is reported as a failure of its own, so ReadRows(0) is only called
  // when a sheet exists.
  if (book->SheetNames().empty()) return Fail("no sheet");
  return book->ReadRows(0);
}

// Wraps <si> items in a shared-string part in the main spreadsheet namespace. The position of each
// <si> is the index that a t="s" cell's <v> names.
std::string Sst(const std::string& items) {
  return "<?xml version=\"1.0\"?><sst "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
         items + "</sst>";
}

TEST(XlsxReader, ReadsEveryKindOfCellAtItsOwnPlace) {
  TempDir dir;
  // Index 1 joins its runs "홍" and "길동" and leaves out the rPh phonetic text. Index 3 decodes
  // _x000D_ to a carriage return, while _x005F_ escapes the underscore, so "_x0041_" stays
  // literal. Index 4 is an empty string.
  const std::string sst =
      Sst("<si><t>이름</t></si>"
          "<si><r><t>홍</t></r><r><rPr><b/></rPr><t>길동</t></r><rPh sb=\"0\" "
          "eb=\"1\"><t>ホン</t></rPh></si>"
          "<si><t xml:space=\"preserve\">  앞뒤 공백 </t></si>"
          "<si><t>줄_x000D_바꿈 _x005F_x0041_</t></si>"
          "<si><t/></si>"
          "<si><t><![CDATA[<태그> & 기호]]></t></si>");
  // Row 4's cells carry no r, so they take columns A and B in order. Row 5 carries no r, so it
  // follows row 4, and its lowercase "c5" still parses as column C. The comment and processing
  // instruction contain "</row>" but must not end the row. The CDATA in I2 must stay text.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>인라인</t></is></c>"
      "<c r=\"B2\"><v>5E+4</v></c><c r=\"C2\" t=\"n\"><v>12345.9</v></c>"
      "<c r=\"D2\" t=\"b\"><v>1</v></c><c r=\"E2\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"F2\" t=\"str\"><f>A1</f><v>계산</v></c><c r=\"G2\" s=\"1\"/>"
      "<c r=\"H2\"><f>1+1</f></c>"
      "<c r=\"I2\" t=\"inlineStr\"><is><t><![CDATA[</row><row r='9'>]]></t></is></c></row>"
      "<!-- </row></sheetData> --><?pi </row>?>"
      "<row r=\"4\"><c t=\"s\"><v>2</v></c><c><v>0.30000000000000004</v></c></row>"
      "<row><c r=\"B5\" t=\"s\"><v>3</v></c><c r=\"c5\" t=\"s\"><v>5</v></c></row>"
      "<row r=\"7\"><c r=\"A7\" t=\"s\"><v>4</v></c></row>";
  MinimalWorkbook({{"Sheet1", "worksheets/sheet1.xml"}}, sst)
      .Add("xl/worksheets/sheet1.xml", SheetXml(rows))
      .Save(dir.File("kinds.xlsx"));

  auto got = ReadFirstSheet(dir.File("kinds.xlsx"));
  ASSERT_TRUE(got) << got.error().message;
  // B1 is "" between A1 and C1. G2, styled but valueless, and H2, a formula with no cached result,
  // are "". Row 3 is absent and reads as {}. Row 7 holds only the empty index 4, so the rows stop
  // at row 5.
  std::vector<Row> want = {
      {"이름", "", "홍길동"},
      {"인라인", "50000", "12345.9", "TRUE", "#N/A", "계산", "", "", "</row><row r='9'>"},
      {},
      {"  앞뒤 공백 ", "0.3"},
      {"", "줄\r바꿈 _x0041_", "<태그> & 기호"},
  };
  EXPECT_EQ(*got, want);
}

// "/xl/worksheets/data.xml" is resolved from the package root and "worksheets/sheet1.xml" from the
// workbook's folder. Sheet index 0 follows the workbook's sheet order, not the part names.
TEST(XlsxReader, FindsTheFirstSheetThroughTheRelationshipsWhateverItsPartIsCalled) {
  TempDir dir;
  // The first listed sheet lives in "data.xml", addressed absolutely; the second in sheet1.xml.
  ZipBuilder z =
      MinimalWorkbook({{"명단", "/xl/worksheets/data.xml"}, {"둘째", "worksheets/sheet1.xml"}});
  z.Add("xl/worksheets/data.xml",
        SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>첫 시트</t></is></c></row>"));
  z.Add("xl/worksheets/sheet1.xml",
        SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>둘째 시트</t></is></c></row>"));
  z.Save(dir.File("order.xlsx"));

  auto book = Workbook::Open(dir.File("order.xlsx"));
  ASSERT_TRUE(book) << book.error().message;
  EXPECT_EQ(book->SheetNames(), (std::vector<std::string>{"명단", "둘째"}));
  auto first = book->ReadRows(0);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (std::vector<Row>{{"첫 시트"}}));
  auto second = book->ReadRows(1);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, (std::vector<Row>{{"둘째 시트"}}));
}

TEST(XlsxReader, ReadsPartsWhoseElementsCarryANamespacePrefix) {
  // Some writers prefix every element ("x:"), with the package parts in other folders.
  TempDir dir;
  ZipBuilder z;
  // The root relationship uses a type URI from another namespace. It points at a workbook outside
  // "xl/", so the workbook part must be found through it.
  z.Add("_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"R1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/"
        "relationships/officeDocument\" Target=\"book/main.xml\"/></Relationships>");
  z.Add("book/main.xml",
        "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<x:sheets><x:sheet name=\"S\" sheetId=\"9\" rel:id=\"A\"/></x:sheets></x:workbook>");
  z.Add("book/_rels/main.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"A\" Type=\"http://x/worksheet\" Target=\"../sheets/one.xml\"/>"
        "<Relationship Id=\"B\" Type=\"http://x/sharedStrings\" Target=\"strings.xml\"/>"
        "</Relationships>");
  // The prefix x is bound to the URI "s", not the spreadsheet namespace. Elements must therefore
  // be matched by their local names for this to read.
  z.Add("book/strings.xml", "<x:sst xmlns:x=\"s\"><x:si><x:t>공유</x:t></x:si></x:sst>");
  z.Add("sheets/one.xml",
        "<x:worksheet xmlns:x=\"s\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"s\">"
        "<x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>");
  z.Save(dir.File("prefixed.xlsx"));

  auto got = ReadFirstSheet(dir.File("prefixed.xlsx"));
  ASSERT_TRUE(got) << got.error().message;
  // Row 1 is absent, so it reads as {}. B2 puts the shared string in the second column.
  EXPECT_EQ(*got, (std::vector<Row>{{}, {"", "공유"}}));
}

// The workbook comes from the openpyxl helper, so the parts are as another program writes them
// rather than as the builders here write them.
TEST(XlsxReader, ReadsAWorkbookWrittenByOpenpyxl) {
  TempDir dir;
  nlohmann::json spec = {
      {"sheets",
       {{{"title", "명단"},
         {"cells",
          {{{"ref", "A1"}, {"value", "이름"}},
           {{"ref", "B1"}, {"value", "금액"}},
           {{"ref", "A2"}, {"value", "김하나"}},
           {{"ref", "B2"}, {"value", 50000}, {"format", "#,##0\"원\""}},
           {{"ref", "D2"}, {"value", true}},
           {{"ref", "A4"}, {"value", "박둘"}},
           {{"ref", "B4"}, {"value", 0.1}}}}},
        {{"title", "다른 시트"}, {"cells", {{{"ref", "A1"}, {"value", "무시"}}}}}}}};
  ::tandi::testing::WriteWorkbook(dir.File("py.xlsx"), spec);

  auto book = Workbook::Open(dir.File("py.xlsx"));
  ASSERT_TRUE(book) << book.error().message;
  EXPECT_EQ(book->SheetNames(), (std::vector<std::string>{"명단", "다른 시트"}));
  auto rows = book->ReadRows(0);
  ASSERT_TRUE(rows) << rows.error().message;
  // The number format on B2 does not reach the text: 50000 reads "50000". C2 is the gap before
  // D2's "TRUE", and row 3 is {}. The second sheet is never read.
  EXPECT_EQ(*rows, (std::vector<Row>{
                       {"이름", "금액"}, {"김하나", "50000", "", "TRUE"}, {}, {"박둘", "0.1"}}));
}

TEST(XlsxReader, WritesNumbersAsPlainDecimals) {
  struct Case {
    const char* raw;
    const char* want;
  };
  // "50000.0" loses its zero fraction. "52999.999999999993" rounds at 15 significant digits to
  // 53000. "0.30000000000000004" rounds to "0.3". Spaces around the text are dropped.
  const Case cases[] = {
      {"50000", "50000"},
      {"5E+4", "50000"},
      {"5e4", "50000"},
      {"12345.9", "12345.9"},
      {"50000.0", "50000"},
      {"-0", "0"},
      {"007", "7"},
      {"+12", "12"},
      {"1.5E-3", "0.0015"},
      {"1E+20", "100000000000000000000"},
      {"12345678901234567890", "12345678901234567890"},  // whole numbers keep every digit
      {"52999.999999999993", "53000"},                   // as a spreadsheet shows it
      {"0.30000000000000004", "0.3"},
      {" 42 ", "42"},
      {"abc", "abc"},  // not a number: unchanged
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.raw), c.want) << c.raw;
}

TEST(XlsxReader, ConvertsCellNames) {
  struct Case {
    int column, row;
    const char* name;
  };
  // Columns count in base 26 with no zero digit. 27 is "AA" (26 + 1), 28 is "AB", and 16384 is
  // "XFD", the last column, paired with the last row.
  const Case cases[] = {{1, 1, "A1"},
                        {26, 3, "Z3"},
                        {27, 10, "AA10"},
                        {28, 5, "AB5"},
                        {16384, 1048576, "XFD1048576"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CellName(c.column, c.row), c.name);
    int col = 0, row = 0;
    ASSERT_TRUE(ParseCellName(c.name, col, row)) << c.name;
    EXPECT_EQ(col, c.column);
    EXPECT_EQ(row, c.row);
  }
  // The refused names cover: no letters or no digits, row 0, a column past XFD, a row past
  // 1048576, four letters, trailing text, "$" markers and a sign.
  for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "AAAA1", "A1B", "$A$1", "A-1"}) {
    int col = 0, row = 0;
    EXPECT_FALSE(ParseCellName(bad, col, row)) << bad;
  }
}

TEST(XlsxReader, RefusesFilesThatAreNotWorkbooksOrAreDamagedOrTooBig) {
  TempDir dir;
  // A valid workbook to damage.
  MinimalWorkbook({{"S", "worksheets/sheet1.xml"}}, Sst("<si><t>값</t></si>"))
      .Add("xl/worksheets/sheet1.xml",
           SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + std::string(4000, ' ') +
                    "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"))
      .Save(dir.File("good.xlsx"));
  // The good bytes are kept so that later cases can truncate or corrupt them.
  const std::string good = ::tandi::testing::ReadFileBytes(dir.File("good.xlsx"));
  // The undamaged file must read under the default limits, so the failures below come from the
  // damage.
  ASSERT_TRUE(ReadFirstSheet(dir.File("good.xlsx")));

  // With maxCells 100, "CW1" fails: C = 3 and W = 23, so the column is 3 × 26 + 23 = 101. A5000
  // fails too, since gaps count, giving 5000 positions. The 3 MiB sheet exceeds the 1 MiB part
  // bound, and 30 entries exceed 20.
  Limits small;
  small.maxPartBytes = 1 << 20;
  small.maxEntries = 20;
  small.maxCells = 100;

  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string want;  // part of the error text
  };
  // Returns a maker that writes exactly the given bytes, for inputs that are no zip or a cut zip.
  auto bytes = [](std::string b) {
    return [b](const std::string& p) { ::tandi::testing::WriteFileBytes(p, b); };
  };
  // Returns a maker for a one-sheet workbook whose sheetData, and optionally whose shared strings,
  // the case supplies.
  auto withSheet = [](std::string sheetData, std::string sst = "") {
    return [=](const std::string& p) {
      MinimalWorkbook({{"S", "worksheets/sheet1.xml"}}, sst)
          .Add("xl/worksheets/sheet1.xml", SheetXml(sheetData))
          .Save(p);
    };
  };
  // The truncated download's expected text is "", which find matches at position 0. That case
  // needs only a failure, not a particular message.
  const std::vector<Case> cases = {
      {"plain text", bytes("이름,금액\n홍길동,50000\n"), "Excel 통합 문서(.xlsx) 형식이 아닙니다"},
      {"empty file", bytes(""), "형식이 아닙니다"},
      {"legacy or encrypted",
       bytes(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')),
       "예전 형식(.xls)"},
      {"truncated download", bytes(good.substr(0, good.size() / 2)), ""},
      {"a zip that is no workbook",
       [](const std::string& p) { ZipBuilder().Add("word/document.xml", "<document/>").Save(p); },
       "Excel 통합 문서가 아닙니다"},
      {"malformed workbook part",
       [](const std::string& p) {
         // The workbook part is cut off inside an attribute, so its XML cannot parse.
         ZipBuilder().Add("xl/workbook.xml", "<workbook><sheets><sheet name=").Save(p);
       },
       "손상"},
      {"malformed sheet", withSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"), "XML 오류"},
      {"shared string out of range",
       withSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>", Sst("<si><t>a</t></si>")),
       "공유 문자열"},
      {"negative shared string", withSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>"),
       "공유 문자열"},
      {"cell reference beyond the last column",
       withSheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"), "셀 위치"},
      {"cell reference in row 0", withSheet("<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>"),
       "셀 위치"},
      {"row number out of range", withSheet("<row r=\"1048577\"><c><v>1</v></c></row>"), "행 번호"},
      {"row number that is no number", withSheet("<row r=\"x\"><c><v>1</v></c></row>"), "행 번호"},
      {"too many cells", withSheet("<row r=\"1\"><c r=\"CW1\"><v>1</v></c></row>"),
       "시트가 너무 큽니다"},
      {"too many rows", withSheet("<row r=\"5000\"><c r=\"A5000\"><v>1</v></c></row>"),
       "시트가 너무 큽니다"},
      {"zip bomb",
       withSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(3 << 20, ' ')),
       "너무 큰 파일"},
      {"too many entries",
       [](const std::string& p) {
         ZipBuilder z;
         // Thirty one-byte entries stay tiny. Only the entry count, above maxEntries 20, can
         // refuse them.
         for (int i = 0; i < 30; ++i) z.Add("junk/" + std::to_string(i), "x");
         z.Save(p);
       },
       "너무 많습니다"},
      {"corrupted compressed data",
       [&](const std::string& p) {
         std::string b = good;
         // The sheet is the last entry written; its data sits before the central directory.
         size_t cd = b.rfind("PK\x01\x02");
         // The last local header before the central directory belongs to the sheet, the last entry
         // written.
         size_t from = b.rfind("PK\x03\x04", cd);
         // Offsets 60 to 90 past that header lie beyond its 30-byte fixed part and the
         // 24-character sheet name. The bound i < cd keeps the flips out of the central directory.
         for (size_t i = from + 60; i < from + 90 && i < cd; ++i) b[i] = static_cast<char>(~b[i]);
         ::tandi::testing::WriteFileBytes(p, b);
       },
       "손상"},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("case.xlsx");
    // Each case starts with no file at the shared path.
    std::remove(path.c_str());
    c.make(path);
    auto got = ReadFirstSheet(path, small);
    ASSERT_FALSE(got) << c.name;
    // The want text is matched as a substring of the message, not as the whole message.
    EXPECT_NE(got.error().message.find(c.want), std::string::npos)
        << c.name << ": " << got.error().message;
  }
  // A missing path fails in Open with this exact message.
  auto missing = Workbook::Open(dir.File("nowhere.xlsx"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "파일이 없습니다");
}

// Rewrites the declared uncompressed size of every entry, in the local headers and in the
// central directory, to `size`.
std::string LieAboutSizes(std::string b, uint32_t size) {
  // Writes `size` little-endian, low byte first, over the four bytes at `at`.
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  // Offset 22 of each local file header holds the uncompressed size. The search resumes 4 bytes
  // on, past the signature just found.
  for (size_t at = b.find("PK\x03\x04"); at != std::string::npos; at = b.find("PK\x03\x04", at + 4))
    put32(at + 22);
  // In each central-directory record the uncompressed size sits at offset 24.
  for (size_t at = b.find("PK\x01\x02"); at != std::string::npos; at = b.find("PK\x01\x02", at + 4))
    put32(at + 24);
  return b;
}

TEST(XlsxReader, BoundsWhatItUnpacksWhateverTheArchiveDeclares) {
  TempDir dir;
  MinimalWorkbook({{"S", "worksheets/sheet1.xml"}})
      .Add("xl/worksheets/sheet1.xml",
           SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(3 << 20, ' ')))
      .Save(dir.File("big.xlsx"));
  ::tandi::testing::WriteFileBytes(
      dir.File("liar.xlsx"),
      LieAboutSizes(::tandi::testing::ReadFileBytes(dir.File("big.xlsx")), 100));
  Limits small;
  small.maxPartBytes = 1 << 20;
  auto got = ReadFirstSheet(dir.File("liar.xlsx"), small);
  // Only failure is checked. The reader must stop at maxPartBytes (1 MiB) even though the declared
  // size is far below it.
  ASSERT_FALSE(got);

  // Parts that would unpack beyond the bound are refused from what the archive declares,
  // even when they are never read.
  MinimalWorkbook({{"S", "worksheets/sheet1.xml"}})
      .Add("xl/worksheets/sheet1.xml", SheetXml(""))
      .Add("xl/media/huge.bin", std::string(3 << 20, '\0'))
      .Save(dir.File("declared.xlsx"));
  Limits declared;
  // A 2 MiB declared total is less than the 3 MiB huge.bin alone, so Open fails before any part is
  // read.
  declared.maxDeclaredTotal = 2 << 20;
  auto refused = Workbook::Open(dir.File("declared.xlsx"), declared);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("너무 큰 파일"), std::string::npos)
      << refused.error().message;

  // The sum over parts is bounded too.
  Limits total;
  // The sheet alone exceeds this 2 MiB total. maxPartBytes stays at its 64 MiB default, so only
  // the total bound can refuse it.
  total.maxReadTotal = 2 << 20;
  auto summed = ReadFirstSheet(dir.File("big.xlsx"), total);
  ASSERT_FALSE(summed);
  EXPECT_NE(summed.error().message.find("너무 큰 파일"), std::string::npos)
      << summed.error().message;
}

TEST(XlsxReader, SurvivesArbitrarilyDamagedWorkbooks) {
  TempDir dir;
  // Two shared strings, including a rich-text run, plus a number and an inline string give the
  // damage several cell kinds to hit.
  MinimalWorkbook({{"S", "worksheets/sheet1.xml"}},
                  Sst("<si><t>가</t></si><si><r><t>나</t></r></si>"))
      .Stored(true)  // uncompressed, so that damage reaches the XML itself
      .Add("xl/worksheets/sheet1.xml",
           SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v>"
                    "</c></row><row r=\"3\"><c r=\"C3\"><v>5E+4</v></c><c r=\"D3\" "
                    "t=\"inlineStr\"><is><t>다</t></is></c></row>"))
      .Save(dir.File("seed.xlsx"));
  const std::string seed = ::tandi::testing::ReadFileBytes(dir.File("seed.xlsx"));
  // A fixed seed makes the 400 rounds the same on every run.
  std::mt19937 rng(20240607);
  const std::string path = dir.File("mutant.xlsx");
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string b = seed;
    // Each copy gets one to four edits.
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % b.size();
      // Each edit overwrites one byte, deletes 1 to 8 bytes, or inserts 1 to 8 copies of one
      // character from a set that is significant in XML.
      switch (rng() % 3) {
        case 0:
          b[at] = static_cast<char>(rng());
          break;
        case 1:
          b.erase(at, 1 + rng() % 8);
          break;
        default:
          b.insert(at, 1 + rng() % 8, "<>\"&x1 /"[rng() % 8]);
          break;
      }
      // Keeps b non-empty, so the next rng() % b.size() never divides by zero.
      if (b.empty()) b = "x";
    }
    ::tandi::testing::WriteFileBytes(path, b);
    // Any result passes. The test fails only if the read crashes or never returns.
    auto got = ReadFirstSheet(path);  // either answer is fine; it must answer
    if (got) ++opened;
  }
  // The count of copies that still read is reported, not checked.
  SUCCEED() << opened << " of 400 damaged copies still read";
}

}  // namespace
}  // namespace tandi::xlsx
