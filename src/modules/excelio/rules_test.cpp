/*
 * Tests the text rules of the spreadsheet exchange, mostly as tables of input and expected output:
 * file-name sanitising, the ".xlsx" ending, amount parsing, the thanked mark, trimming and
 * header-to-role assignment. Each table loop streams the case's input into the failure message, so
 * a failing case names itself.
 */
#include "modules/excelio/rules.h"

#include <gtest/gtest.h>

namespace tandi::excelio {
namespace {

TEST(ExcelioRules, SanitizeFileNameReplacesTheTenUnsafeCharacters) {
  EXPECT_EQ(SanitizeFileName("a/b\\c:d*e?f\"g<h>i|j k"), "a_b_c_d_e_f_g_h_i_j_k");
  // Each unsafe character is replaced on its own and runs are not merged, so the colon and the
  // space after it give "__".
  EXPECT_EQ(SanitizeFileName("우리 결혼식: 2025/05?"), "우리_결혼식__2025_05_");
  // Hangul, Latin letters, digits and - _ . ( ) [ ] all pass through unchanged.
  EXPECT_EQ(SanitizeFileName("한글English123-_.()[]"), "한글English123-_.()[]");
}

TEST(ExcelioRules, ChosenPathsEndInXlsx) {
  struct Case {
    const char* chosen;
    const char* want;
  };
  // Only the lower-cased ending is checked, so ".xls" and ".xlsx.bak" still get ".xlsx" appended,
  // while any letter case of ".xlsx" keeps the path exactly as chosen.
  const Case cases[] = {{"/d/a.xlsx", "/d/a.xlsx"},      {"/d/a.XLSX", "/d/a.XLSX"},
                        {"/d/a.XlSx", "/d/a.XlSx"},      {"/d/a", "/d/a.xlsx"},
                        {"/d/a.xls", "/d/a.xls.xlsx"},   {"/d/a.xlsx.bak", "/d/a.xlsx.bak.xlsx"},
                        {"/d/한글.xlsx", "/d/한글.xlsx"}};
  for (const auto& c : cases) EXPECT_EQ(WithXlsxExtension(c.chosen), c.want) << c.chosen;
}

TEST(ExcelioRules, AmountRule) {
  struct Case {
    const char* cell;
    int64_t want;
  };
  // Parsing never throws or reports: every unreadable cell comes back as 0, the same value as a
  // real zero. That includes an empty cell, a cell left empty once "원" is removed, and a result
  // past the 64-bit range, whether written out in digits or as an exponent.
  const Case cases[] = {
      {"50000", 50000},
      {"50,000원", 50000},
      {" 50 000 ", 50000},
      {"50\xC2\xA0"
       "000",
       50000},  // no-break space, as formatted numbers paste
      {"\xE3\x80\x80"
       "30,000 원",
       30000},  // ideographic space
      {"5e4", 50000},
      {"5E+4", 50000},
      {"12345.9", 12345},
      {"-12345.9", -12345},
      {"+700", 700},
      {"0", 0},
      {"-5000", -5000},
      {"5만원", 0},
      {"", 0},
      {"원", 0},
      {"abc", 0},
      {"1.2.3", 0},
      {"--5", 0},
      {"inf", 0},
      {"nan", 0},
      {"9223372036854775807", INT64_MAX},
      {"99999999999999999999", 0},  // beyond 64 bits: unreadable, not wrapped around
      {"1e300", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAmount(c.cell), c.want) << "'" << c.cell << "'";
}

TEST(ExcelioRules, ThankedRule) {
  // Trimming comes first, so " 예 " counts; near forms, other digits and extra characters do not.
  for (const char* yes : {"예", " 예 ", "완료", "1", "true", "TRUE", "True", "tRuE"}) {
    EXPECT_TRUE(IsThanked(yes)) << yes;
  }
  for (const char* no : {"", "O", "o", "네", "아니오", "0", "false", "예요", "11", "true!"}) {
    EXPECT_FALSE(IsThanked(no)) << no;
  }
}

TEST(ExcelioRules, TrimSpaceTakesUnicodeSpacesAtBothEndsOnly) {
  EXPECT_EQ(TrimSpace("  a b \t\n"), "a b");
  EXPECT_EQ(TrimSpace("\xE3\x80\x80홍 길동\xC2\xA0"), "홍 길동");
  EXPECT_EQ(TrimSpace(" \xE2\x80\x83 "), "");
  EXPECT_EQ(TrimSpace("가"), "가");  // a Hangul syllable is no space, whatever its bytes
  EXPECT_EQ(TrimSpace(""), "");
}

TEST(ExcelioRules, ColumnRolesFollowTheGroupOrder) {
  auto roles = [](std::vector<std::string> header) { return AssignRoles(header); };

  // "구분" lands in the member-side role, so no column is left for the method role and it stays -1.
  ColumnRoles t =
      roles({"이름(필수)", "전화번호", "관계", "금액(필수)",
             "참석여부(직접참석/불참지인전달/불참송금)", "구분", "답례완료(예/아니오)", "비고"});
  EXPECT_EQ((std::vector<int>{t.name, t.phone, t.relationship, t.amount, t.attendance, t.method,
                              t.memberSide, t.thanked, t.notes}),
            (std::vector<int>{0, 1, 2, 3, 4, -1, 5, 6, 7}));

  struct Case {
    std::vector<std::string> header;
    // A pointer to a member lets one table check whichever role a case is about.
    int ColumnRoles::*role;
    int want;
    const char* why;
  };
  // The last two rows show that a cell containing words of both the name and the phone groups goes
  // only to the name group, which is checked first.
  const Case cases[] = {
      {{"성명", "연락처", "축의금", "메모"}, &ColumnRoles::name, 0, "성명 is a name"},
      {{"성명", "연락처", "축의금", "메모"}, &ColumnRoles::phone, 1, "연락처 is a phone"},
      {{"성명", "연락처", "축의금", "메모"}, &ColumnRoles::amount, 2, "축의금 is an amount"},
      {{"성명", "연락처", "축의금", "메모"}, &ColumnRoles::notes, 3, "메모 is notes"},
      {{"참 석 자", "금액"}, &ColumnRoles::name, 0, "spaced 참석자 is a name"},
      {{"참석자", "금액"}, &ColumnRoles::attendance, -1, "참석자 is not attendance"},
      {{"이름", "참석여부", "금액"}, &ColumnRoles::attendance, 1, "참석여부 is attendance"},
      {{"이름", "금액", "입금액"}, &ColumnRoles::amount, 1, "the first amount column wins"},
      {{"이름", "신부측", "금액"}, &ColumnRoles::memberSide, 1, "측 is the member side"},
      {{"입금자", "입금액"}, &ColumnRoles::name, 0, "입금자 is a name"},
      {{"입금자", "입금액"}, &ColumnRoles::amount, 1, "입금액 is an amount"},
      {{"이름", "성명", "금액"}, &ColumnRoles::name, 0, "a second name column is ignored"},
      {{"이름", "금액", "수납방법"}, &ColumnRoles::method, 2, "수납방법 is the payment method"},
      {{"  이름\n", "금액"}, &ColumnRoles::name, 0, "white space around and inside"},
      {{"", "이름", "금액"}, &ColumnRoles::name, 1, "an empty header cell is no column"},
      {{"번호", "금액"}, &ColumnRoles::name, -1, "no name column"},
      {{"전화 연락처 이름", "금액"}, &ColumnRoles::name, 0, "the first group that matches"},
      {{"전화 연락처 이름", "금액"}, &ColumnRoles::phone, -1, "…and no other"},
  };
  for (const auto& c : cases) EXPECT_EQ(roles(c.header).*c.role, c.want) << c.why;
}

}  // namespace
}  // namespace tandi::excelio
