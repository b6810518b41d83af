/*
 * Tests the matching service against a ledger database seeded per test through LedgerRows. The
 * tests cover list merging and status, identity by name and phone_clean, deleted rows, filter and
 * search, the JSON shape through the module's binding table, detail gathering, the hint sentence
 * and behaviour after the database is closed. Each test starts from the same two event types and
 * one own event.
 */
#include "modules/matching/service.h"

#include <algorithm>

#include "core/binding/binding_table.h"
#include "modules/matching/module.h"
#include "tests/support/ledger_rows.h"
#include "tests/support/test_support.h"

namespace tandi::matching {
namespace {

using testing::LedgerRows;

class MatchingTest : public testing::LedgerFixture {
 protected:
  // The fixture's database and bus are wired in before any rows are seeded; myWedding, dated
  // 2024-05-01, is the event most received rows point at.
  void SetUp() override {
    LedgerFixture::SetUp();
    service.Wire(db, bus);
    wedding = rows.Type("결혼식", "💍");
    funeral = rows.Type("장례식", "🕊️");
    myWedding = rows.Event({.typeId = wedding, .title = "아들 결혼식", .date = "2024-05-01"});
  }

  std::vector<PersonSummary> List(const std::string& filter = "all",
                                  const std::string& search = "") {
    // Flattens the nullopt of an empty result into an empty vector, so tests can check its size.
    auto list = service.ListSummaries(filter, search);
    return list ? *list : std::vector<PersonSummary>{};
  }

  static const PersonSummary* Find(const std::vector<PersonSummary>& list, const std::string& name,
                                   const std::string& phoneClean) {
    // Looks a person up by the same (name, phoneClean) pair the service uses as identity; nullptr
    // when absent.
    auto it = std::find_if(list.begin(), list.end(), [&](const PersonSummary& p) {
      return p.name == name && p.phoneClean == phoneClean;
    });
    return it == list.end() ? nullptr : &*it;
  }

  Service service;
  LedgerRows rows{db};
  int64_t wedding = 0, funeral = 0, myWedding = 0;
};

TEST_F(MatchingTest, ListSetsBothSidesAgainstEachOtherPerPerson) {
  // 김철수 gave 100,000 twice and was given 50,000: the user's turn to give.
  rows.Received({.eventId = myWedding,
                 .name = "김철수",
                 .phone = "010-1111-2222",
                 .phoneClean = "01011112222",
                 .relationship = "친구",
                 .amount = 100000});
  rows.Received({.eventId = myWedding,
                 .name = "김철수",
                 .phone = "010-1111-2222",
                 .phoneClean = "01011112222",
                 .relationship = "친구",
                 .amount = 100000});
  // This row is written without a hyphen and with another relationship; the list keeps the
  // received row's phone and relationship because the received side creates the person first.
  rows.Sent({.typeId = funeral,
             .name = "김철수",
             .phone = "01011112222",
             .phoneClean = "01011112222",
             .relationship = "동창",
             .amount = 50000});
  // Only given to: the person's turn.
  rows.Sent({.typeId = wedding, .name = "이영희", .amount = 30000});
  // Even.
  rows.Received({.eventId = myWedding, .name = "박민수", .amount = 70000});
  rows.Sent({.typeId = wedding, .name = "박민수", .amount = 70000});

  auto list = List();
  ASSERT_EQ(list.size(), 3u);

  // Balance: 2 × 100000 received minus 50000 sent is 150000.
  const auto* kim = Find(list, "김철수", "01011112222");
  ASSERT_NE(kim, nullptr);
  EXPECT_EQ(kim->receivedCount, 2);
  EXPECT_EQ(kim->receivedTotal, 200000);
  EXPECT_EQ(kim->sentCount, 1);
  EXPECT_EQ(kim->sentTotal, 50000);
  EXPECT_EQ(kim->balance, 150000);
  EXPECT_EQ(kim->status, "need_pay");
  EXPECT_EQ(kim->statusText, "갚을 차례 (받음 > 보냄)");
  EXPECT_EQ(kim->relationship, "친구");  // the received side's relationship wins
  EXPECT_EQ(kim->phone, "010-1111-2222");

  // A row without a phone is keyed with an empty phoneClean, so the lookup uses "".
  const auto* lee = Find(list, "이영희", "");
  ASSERT_NE(lee, nullptr);
  EXPECT_EQ(lee->receivedCount, 0);
  EXPECT_EQ(lee->balance, -30000);
  EXPECT_EQ(lee->status, "receive_back");
  EXPECT_EQ(lee->statusText, "받을 차례 (보냄 > 받음)");

  const auto* park = Find(list, "박민수", "");
  ASSERT_NE(park, nullptr);
  EXPECT_EQ(park->status, "balanced");
  EXPECT_EQ(park->statusText, "균형 완료");
}

TEST_F(MatchingTest, SameNameWithAndWithoutPhoneAreTwoPersons) {
  rows.Received({.eventId = myWedding,
                 .name = "최지훈",
                 .phone = "010-2222-3333",
                 .phoneClean = "01022223333",
                 .amount = 50000});
  rows.Received({.eventId = myWedding, .name = "최지훈", .amount = 30000});
  // A sent row with a third phone joins neither received person and becomes a third entry.
  rows.Sent({.typeId = wedding,
             .name = "최지훈",
             .phone = "010-9999-0000",
             .phoneClean = "01099990000",
             .amount = 10000});

  auto list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Find(list, "최지훈", "01022223333")->receivedTotal, 50000);
  EXPECT_EQ(Find(list, "최지훈", "")->receivedTotal, 30000);
  EXPECT_EQ(Find(list, "최지훈", "01099990000")->sentTotal, 10000);
}

TEST_F(MatchingTest, PhoneWithoutDigitsIsFilledFromTheSentSide) {
  // Both rows have an empty phone_clean, so they are one person; the received row has no
  // phone text, the sent row has one.
  rows.Received({.eventId = myWedding, .name = "정수민", .amount = 10000});
  rows.Sent({.typeId = wedding, .name = "정수민", .phone = "없음", .amount = 10000});
  auto list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].phone, "없음");
}

TEST_F(MatchingTest, TrashedRowsCountNowhere) {
  rows.Received({.eventId = myWedding,
                 .name = "한가람",
                 .amount = 50000,
                 .deletedAt = "2025-02-01T10:00:00+09:00"});
  // With the received row trashed, the first person counts only the sent 20000; the second person,
  // whose only row is trashed, is not listed at all.
  rows.Sent({.typeId = wedding, .name = "한가람", .amount = 20000});
  rows.Sent({.typeId = wedding,
             .name = "윤하늘",
             .amount = 20000,
             .deletedAt = "2025-02-01T10:00:00+09:00"});

  auto list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "한가람");
  EXPECT_EQ(list[0].status, "receive_back");
  EXPECT_EQ(list[0].receivedCount, 0);

  auto detail = service.GetPersonDetail("한가람", "");
  EXPECT_EQ(detail.summary.receivedCount, 0);
  // The single history item is the live sent row.
  EXPECT_EQ(detail.history.size(), 1u);
}

// Four persons: need_pay with a phone and relationship, receive_back with a relationship, balanced
// at 0, and a Latin name for the case test.
TEST_F(MatchingTest, FilterAndSearchSelectPersons) {
  rows.Received({.eventId = myWedding,
                 .name = "김철수",
                 .phone = "010-1111-2222",
                 .phoneClean = "01011112222",
                 .relationship = "회사동료",
                 .amount = 50000});
  rows.Sent({.typeId = wedding, .name = "이영희", .relationship = "친구", .amount = 30000});
  // An amount of 0 on one side only still balances, while the amount of 1 below makes that person
  // need_pay.
  rows.Received({.eventId = myWedding, .name = "박민수", .relationship = "친척", .amount = 0});
  rows.Received({.eventId = myWedding, .name = "Kim Lee", .amount = 1});

  struct Case {
    std::string filter, search;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"all", "", {"Kim Lee", "김철수", "박민수", "이영희"}},
      {"", "", {"Kim Lee", "김철수", "박민수", "이영희"}},
      {"everything", "", {"Kim Lee", "김철수", "박민수", "이영희"}},
      {"need_pay", "", {"Kim Lee", "김철수"}},
      {"receive_back", "", {"이영희"}},
      {"balanced", "", {"박민수"}},
      {"all", "철", {"김철수"}},        // name
      {"all", "1111", {"김철수"}},      // phone as entered
      {"all", "010-1111", {"김철수"}},  // with its hyphen
      {"all", "동료", {"김철수"}},      // relationship
      {"all", "kim", {}},               // no case folding
      {"all", " 김철수", {}},           // not trimmed
      {"need_pay", "친구", {}},         // both tests must pass
      {"receive_back", "친구", {"이영희"}},
  };
  for (const auto& c : cases) {
    auto list = service.ListSummaries(c.filter, c.search);
    std::vector<std::string> names;
    if (list)
      for (const auto& p : *list) names.push_back(p.name);
    // Sorting makes the comparison independent of the service's output order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << "filter=" << c.filter << " search=" << c.search;
    // Nothing left is an absent list, never an empty one.
    if (c.names.empty()) EXPECT_FALSE(list.has_value());
  }
}

TEST_F(MatchingTest, EmptyLedgerGivesNullThroughTheBinding) {
  // A fresh module wired from the fixture's context reaches the same database, so rows seeded
  // later show through the table.
  MatchingModule module;
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  // Arguments are given positionally as a JSON array: filter, then search.
  auto empty = table.Call("matching.Service.ListSummaries", {"all", ""});
  ASSERT_TRUE(empty);
  // The nullopt of an empty ledger serialises as JSON null.
  EXPECT_TRUE(empty->is_null());

  rows.Received({.eventId = myWedding, .name = "김철수", .amount = 50000});
  auto one = table.Call("matching.Service.ListSummaries", {"all", ""});
  ASSERT_TRUE(one);
  ASSERT_TRUE(one->is_array());
  EXPECT_EQ((*one)[0]["statusText"], "갚을 차례 (받음 > 보냄)");
  // An absent phone serialises as empty text, not as null.
  EXPECT_EQ((*one)[0]["phoneClean"], "");

  auto detail = table.Call("matching.Service.GetPersonDetail", {"아무개", ""});
  ASSERT_TRUE(detail);
  EXPECT_TRUE((*detail)["history"].is_array());
  // An unknown name gives zero totals, so balance 0 and "balanced", with the history still an
  // empty array.
  EXPECT_EQ((*detail)["summary"]["status"], "balanced");
}

TEST_F(MatchingTest, DetailWithEmptyPhoneGathersEveryRowOfTheName) {
  auto other = rows.Event({.typeId = funeral, .title = "부친상", .date = "2023-01-10"});
  rows.Received({.eventId = myWedding,
                 .name = "최지훈",
                 .phone = "010-2222-3333",
                 .phoneClean = "01022223333",
                 .relationship = "친구",
                 .amount = 50000});
  // A different event and no phone: this row is gathered only when the detail is asked for with an
  // empty phoneClean.
  rows.Received({.eventId = other, .name = "최지훈", .amount = 30000, .notes = "조화"});
  // A sent gift dated before both: still listed after every received item.
  rows.Sent({.typeId = wedding,
             .name = "최지훈",
             .phoneClean = "01022223333",
             .date = "2020-01-01",
             .amount = 100000,
             .paymentMethod = "현금"});

  auto all = service.GetPersonDetail("최지훈", "");
  EXPECT_EQ(all.summary.receivedCount, 2);
  EXPECT_EQ(all.summary.receivedTotal, 80000);
  EXPECT_EQ(all.summary.sentCount, 1);
  // Received 50000 + 30000 = 80000 against 100000 sent gives -20000.
  EXPECT_EQ(all.summary.balance, -20000);
  EXPECT_EQ(all.summary.status, "receive_back");
  EXPECT_EQ(all.summary.statusText, "받을 차례");
  // The detail summary carries no phone or relationship, even when the rows have them.
  EXPECT_EQ(all.summary.phone, "");
  EXPECT_EQ(all.summary.relationship, "");
  ASSERT_EQ(all.history.size(), 3u);
  EXPECT_EQ(all.history[0].type, "received");
  EXPECT_EQ(all.history[1].type, "received");
  EXPECT_EQ(all.history[2].type, "sent");
  EXPECT_EQ(all.history[2].eventTitle, "결혼식");  // a sent gift shows its type's name
  EXPECT_EQ(all.history[2].eventDate, "2020-01-01");
  EXPECT_EQ(all.history[2].paymentMethod, "현금");
  auto funeralItem = std::find_if(all.history.begin(), all.history.end(),
                                  [](const HistoryItem& h) { return h.amount == 30000; });
  EXPECT_EQ(funeralItem->eventTitle, "부친상");
  EXPECT_EQ(funeralItem->eventDate, "2023-01-10");
  EXPECT_EQ(funeralItem->notes, "조화");

  auto withPhone = service.GetPersonDetail("최지훈", "01022223333");
  EXPECT_EQ(withPhone.summary.receivedCount, 1);
  EXPECT_EQ(withPhone.summary.sentCount, 1);
  EXPECT_EQ(withPhone.summary.phoneClean, "01022223333");
  // With the phone given, only the 50000 row matches: 50000 - 100000 = -50000.
  EXPECT_EQ(withPhone.summary.balance, -50000);
  EXPECT_EQ(withPhone.summary.statusText, "받을 차례");
  EXPECT_EQ(withPhone.history.size(), 2u);
}

TEST_F(MatchingTest, SentGiftWithMissingTypeCountsInListButNotInDetail) {
  auto gone = rows.Type("임시");
  rows.Sent({.typeId = gone, .name = "오세훈", .amount = 40000});
  // Removing the type leaves the sent row pointing at a missing type.
  rows.ExecUnchecked("DELETE FROM event_type WHERE id = ?", gone);

  auto list = List();
  ASSERT_EQ(list.size(), 1u);
  // The grouped list reads the sent table without a join, so the amount still counts.
  EXPECT_EQ(list[0].sentTotal, 40000);

  auto detail = service.GetPersonDetail("오세훈", "");
  EXPECT_EQ(detail.summary.sentCount, 0);
  // The detail's inner join to event_type drops the row, leaving zero totals and "균형 완료".
  EXPECT_TRUE(detail.history.empty());
  EXPECT_EQ(detail.summary.statusText, "균형 완료");
}

TEST_F(MatchingTest, HintNamesTheLatestGiftWithThePlainAmount) {
  auto older = rows.Event({.typeId = funeral, .title = "부친상", .date = "2023-01-10"});
  rows.Received({.eventId = older, .name = "김철수", .amount = 100000});
  rows.Received(
      {.eventId = myWedding, .name = "김철수", .phoneClean = "01011112222", .amount = 50000});
  // The newest event's row is trashed, so the 2024-05-01 gift wins over the 2023 one even though a
  // later event exists.
  auto newest = rows.Event({.typeId = wedding, .title = "딸 결혼식", .date = "2025-03-01"});
  rows.Received({.eventId = newest,
                 .name = "김철수",
                 .amount = 70000,
                 .deletedAt = "2025-03-02T00:00:00+09:00"});

  auto hint = service.GetHintForName("김철수", "");
  ASSERT_TRUE(hint);
  EXPECT_EQ(*hint, "💡 김철수 님은 2024-05-01 '아들 결혼식'에 50000원을 내셨습니다.");

  // No row has this phone_clean, so the hint is empty text, not an error.
  auto byPhone = service.GetHintForName("김철수", "01099999999");
  ASSERT_TRUE(byPhone);
  EXPECT_EQ(*byPhone, "");
  auto never = service.GetHintForName("모르는사람", "");
  ASSERT_TRUE(never);
  EXPECT_EQ(*never, "");
  auto noName = service.GetHintForName("", "");
  ASSERT_TRUE(noName);
  EXPECT_EQ(*noName, "");
}

TEST_F(MatchingTest, ReadFailuresLeaveListEmptyButHintReportsThem) {
  rows.Received({.eventId = myWedding, .name = "김철수", .amount = 50000});
  // Closing the database makes every later read fail.
  db->Close();
  EXPECT_FALSE(service.ListSummaries("all", "").has_value());
  auto detail = service.GetPersonDetail("김철수", "");
  EXPECT_TRUE(detail.history.empty());
  EXPECT_EQ(detail.summary.status, "balanced");
  // Only the hint reports the failure; the list and the detail just look empty.
  EXPECT_FALSE(service.GetHintForName("김철수", ""));
}

}  // namespace
}  // namespace tandi::matching
