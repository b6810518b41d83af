/*
 * Tests the dashboard summary over fixture ledger rows. The clock is fixed at a Korean morning
 * when the local date is a day ahead of UTC. The cases check totals and category order, the merge
 * and cut of upcoming items, the order of recent entries, that each read fails on its own, and the
 * strict day counting of DaysBetween.
 */
#include "modules/dashboard/service.h"

#include <cstdlib>
#include <ctime>

#include "core/binding/binding_table.h"
#include "modules/dashboard/module.h"
#include "tests/support/ledger_rows.h"
#include "tests/support/test_support.h"

namespace tandi::dashboard {
namespace {

using testing::LedgerRows;

class DashboardTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    // Korean time, so that "today" (local) and the UTC date differ in the morning.
    setenv("TZ", "KST-9", 1);
    tzset();
    LedgerFixture::SetUp();
    // 2025-03-10 08:00 in Korea is still 2025-03-09 in UTC.
    service.Wire(db, bus, FixedClock(LocalTime(2025, 3, 10, 8, 0, 0)));
    // Three types with sort orders 1 to 3; only the third is created hidden, and the categories
    // checks expect it to be left out.
    wedding = rows.Type("결혼식", "💍", false, 1);
    funeral = rows.Type("장례식", "🕊️", false, 2);
    hidden = rows.Type("숨김", "🙈", true, 3);
    // The received gifts below hang off this event dated 2025-01-05.
    myEvent = rows.Event({.typeId = wedding, .title = "아들 결혼식", .date = "2025-01-05"});
  }

  void Calendar(const std::string& id, const std::string& title, const std::string& date,
                std::optional<std::string> location) {
    // The cache row's own source is 'ical'; a nullopt location is stored as NULL.
    auto r = db->With([&](Conn& c) {
      return c.Exec(
          "INSERT INTO calendar_events_cache (id, title, event_date, location, source) "
          "VALUES (?, ?, ?, ?, 'ical')",
          id, title, date, location);
    });
    ASSERT_TRUE(r) << r.error().message;
  }

  Service service;
  LedgerRows rows{db};
  int64_t wedding = 0, funeral = 0, hidden = 0, myEvent = 0;
};

TEST_F(DashboardTest, EmptyLedgerListsEveryVisibleTypeAndEmptyLists) {
  DashboardModule module;
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  // Goes through the binding table, so the JSON form is what is checked; GetSummary takes no
  // arguments, hence the empty array.
  auto json = table.Call("dashboard.Service.GetSummary", nlohmann::json::array());
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["totalReceivedAmount"], 0);
  EXPECT_EQ((*json)["totalSentCount"], 0);
  EXPECT_EQ((*json)["netBalance"], 0);
  EXPECT_EQ((*json)["needPayCount"], 0);
  EXPECT_EQ((*json)["needPayTotal"], 0);
  EXPECT_EQ((*json)["upcomingCount"], 0);
  for (const char* list : {"monthly", "recentEvents", "upcomingEvents"}) {
    EXPECT_EQ((*json)[list], nlohmann::json::array()) << list;
  }
  // The hidden type is missing even with nothing sent; the two visible types come by sort order
  // with zeros.
  EXPECT_EQ((*json)["categories"],
            nlohmann::json::parse(R"([{"name":"결혼식","icon":"💍","amount":0,"count":0},
                                      {"name":"장례식","icon":"🕊️","amount":0,"count":0}])"));
}

TEST_F(DashboardTest, TotalsCountLiveRowsWhateverTheirEventOrType) {
  auto trashedEvent = rows.Event({.typeId = funeral,
                                  .title = "부친상",
                                  .date = "2025-02-01",
                                  .deletedAt = "2025-02-05T10:00:00+09:00"});
  rows.Received({.eventId = myEvent, .name = "김", .amount = 100000});
  // A live gift of an event in the trash still counts in the total.
  rows.Received({.eventId = trashedEvent, .name = "이", .amount = 50000});
  rows.Received(
      {.eventId = myEvent, .name = "박", .amount = 999, .deletedAt = "2025-02-05T10:00:00+09:00"});
  rows.Sent({.typeId = wedding, .name = "최", .amount = 30000});
  rows.Sent({.typeId = hidden, .name = "정", .amount = 200000});
  rows.Sent(
      {.typeId = wedding, .name = "한", .amount = 777, .deletedAt = "2025-02-05T10:00:00+09:00"});

  // Received: 100000 + 50000 = 150000 across 2 rows, with the deleted 999 left out. Sent: 30000 +
  // 200000 = 230000, the hidden type included and the deleted 777 left out.
  auto s = service.GetSummary();
  EXPECT_EQ(s.totalReceivedAmount, 150000);
  EXPECT_EQ(s.totalReceivedCount, 2);
  EXPECT_EQ(s.totalSentAmount, 230000);
  EXPECT_EQ(s.totalSentCount, 2);
  EXPECT_EQ(s.netBalance, -80000);
  EXPECT_EQ(s.needPayCount, 0);
  EXPECT_TRUE(s.monthly.empty());

  // The hidden type's money is in the total but the type is not listed.
  ASSERT_EQ(s.categories.size(), 2u);
  EXPECT_EQ(s.categories[0].name, "결혼식");
  EXPECT_EQ(s.categories[0].amount, 30000);
  EXPECT_EQ(s.categories[0].count, 1);
  EXPECT_EQ(s.categories[1].name, "장례식");
  EXPECT_EQ(s.categories[1].amount, 0);
  EXPECT_EQ(s.categories[1].count, 0);

  // The gift of the trashed event is not among the recent entries.
  for (const auto& r : s.recentEvents) EXPECT_NE(r.name, "이");
}

TEST_F(DashboardTest, CategoriesOrderedBySumWithUnusedTypesLast) {
  // This type's sort order 0 would put it first, but it ends up last because nothing was sent
  // under it.
  auto third = rows.Type("돌잔치", "👶", false, 0);
  rows.Sent({.typeId = funeral, .amount = 100000});
  rows.Sent({.typeId = wedding, .amount = 0});  // sent but nothing paid: before unused types
  rows.Sent({.typeId = funeral, .amount = 50000});
  (void)third;
  auto s = service.GetSummary();
  ASSERT_EQ(s.categories.size(), 3u);
  EXPECT_EQ(s.categories[0].name, "장례식");
  EXPECT_EQ(s.categories[0].amount, 150000);
  EXPECT_EQ(s.categories[0].count, 2);
  EXPECT_EQ(s.categories[1].name, "결혼식");
  EXPECT_EQ(s.categories[1].count, 1);
  EXPECT_EQ(s.categories[2].name, "돌잔치");
}

TEST_F(DashboardTest, UpcomingKeepsTheSixNearestOfSentAndCalendar) {
  // Ten future sent gifts (every third day from today) and ten calendar entries (every
  // third day from tomorrow): nearest six are today, +1, +3, +4, +6, +7.
  for (int i = 0; i < 10; ++i) {
    std::string date = LocalDate(LocalTime(2025, 3, 10 + 3 * i));
    rows.Sent({.typeId = wedding,
               .name = "보냄" + std::to_string(i),
               .date = date,
               .amount = 10000 * (i + 1)});
    std::string later = LocalDate(LocalTime(2025, 3, 11 + 3 * i));
    Calendar("c" + std::to_string(i), "일정" + std::to_string(i), later,
             i == 0 ? std::nullopt : std::optional<std::string>("강남"));
  }
  // Dated yesterday, both rows fall outside event_date >= today.
  rows.Sent({.typeId = wedding, .name = "어제", .date = "2025-03-09", .amount = 1});
  Calendar("old", "지난 일정", "2025-03-09", "어딘가");

  auto s = service.GetSummary();
  ASSERT_EQ(s.upcomingCount, 6);
  ASSERT_EQ(s.upcomingEvents.size(), 6u);
  std::vector<int64_t> days;
  for (const auto& u : s.upcomingEvents) days.push_back(u.daysLeft);
  // Sent gifts sit at days 0, 3 and 6, and calendar entries at days 1, 4 and 7.
  EXPECT_EQ(days, (std::vector<int64_t>{0, 1, 3, 4, 6, 7}));

  const auto& today = s.upcomingEvents[0];
  EXPECT_EQ(today.name, "보냄0");
  EXPECT_EQ(today.eventDate, "2025-03-10");
  EXPECT_EQ(today.eventTitle, "결혼식");
  EXPECT_EQ(today.eventTypeIcon, "💍");
  EXPECT_EQ(today.amount, 10000);
  EXPECT_EQ(today.source, "local");
  EXPECT_GT(today.id, 0);

  const auto& cal = s.upcomingEvents[1];
  EXPECT_EQ(cal.name, "일정0");
  EXPECT_EQ(cal.id, 0);
  // The first calendar entry was stored without a location, so its title is empty.
  EXPECT_EQ(cal.eventTitle, "");  // no location
  EXPECT_EQ(cal.eventTypeIcon, "📅");
  EXPECT_EQ(cal.amount, 0);
  EXPECT_EQ(cal.source, "google");  // whatever the cache row's own source says
  // Index 3 is the calendar entry at day 4, which was given the location "강남".
  EXPECT_EQ(s.upcomingEvents[3].eventTitle, "강남");
}

TEST_F(DashboardTest, UpcomingSentGiftWithoutTypeUsesDefaults) {
  auto gone = rows.Type("임시");
  rows.Sent({.typeId = gone, .name = "무명", .date = "2025-12-25", .amount = 5});
  // Deleting the type after the gift leaves the LEFT JOIN with no match, so both lists fall back
  // to the default title and icon.
  rows.ExecUnchecked("DELETE FROM event_type WHERE id = ?", gone);
  auto s = service.GetSummary();
  ASSERT_EQ(s.upcomingEvents.size(), 1u);
  EXPECT_EQ(s.upcomingEvents[0].eventTitle, "기타");
  EXPECT_EQ(s.upcomingEvents[0].eventTypeIcon, "💌");
  // 2025-03-10 to 2025-12-25: 21 days left in March plus 265 through November plus 25 gives 290.
  EXPECT_EQ(s.upcomingEvents[0].daysLeft, 290);
  ASSERT_EQ(s.recentEvents.size(), 1u);
  EXPECT_EQ(s.recentEvents[0].eventTitle, "기타");
  EXPECT_EQ(s.recentEvents[0].eventTypeIcon, "💌");
}

TEST_F(DashboardTest, RecentEntriesByEventDateThenCreationNewestFirst) {
  auto older = rows.Event({.typeId = funeral, .title = "부친상", .date = "2024-12-01"});
  rows.Received({.eventId = myEvent,
                 .name = "먼저",
                 .amount = 1,
                 .attendance = "불참 지인전달",
                 .createdAt = "2025-01-05T10:00:00+09:00"});
  rows.Received(
      {.eventId = myEvent, .name = "나중", .amount = 2, .createdAt = "2025-01-05T11:00:00+09:00"});
  rows.Received({.eventId = older, .name = "옛날", .amount = 3});
  rows.Sent(
      {.typeId = wedding, .name = "미래", .date = "2026-01-01", .amount = 4, .attended = false});
  for (int i = 0; i < 6; ++i)
    rows.Sent({.typeId = funeral,
               .name = "과거" + std::to_string(i),
               .date = "2020-01-0" + std::to_string(i + 1)});

  auto s = service.GetSummary();
  ASSERT_EQ(s.recentEvents.size(), 8u);
  std::vector<std::string> names;
  for (const auto& r : s.recentEvents) names.push_back(r.name);
  // Newest event date first: 2026-01-01, then the two 2025-01-05 gifts with the later created_at
  // first, then 2024-12-01, then the 2020 gifts from the 6th down. The limit of 8 drops the two
  // oldest.
  EXPECT_EQ(names, (std::vector<std::string>{"미래", "나중", "먼저", "옛날", "과거5", "과거4",
                                             "과거3", "과거2"}));

  const auto& future = s.recentEvents[0];
  EXPECT_EQ(future.type, "sent");
  EXPECT_EQ(future.attendance, "불참 송금");
  EXPECT_EQ(future.eventTitle, "결혼식");
  const auto& gift = s.recentEvents[2];
  EXPECT_EQ(gift.type, "received");
  EXPECT_EQ(gift.eventTitle, "아들 결혼식");
  EXPECT_EQ(gift.eventTypeIcon, "💍");
  EXPECT_EQ(gift.eventDate, "2025-01-05");
  EXPECT_EQ(gift.attendance, "불참 지인전달");
  EXPECT_EQ(gift.createdAt, "2025-01-05T10:00:00+09:00");
  // Index 4 is a sent gift whose attended flag maps to "직접 참석".
  EXPECT_EQ(s.recentEvents[4].attendance, "직접 참석");
}

TEST_F(DashboardTest, EachReadStandsAlone) {
  rows.Received({.eventId = myEvent, .name = "김", .amount = 100});
  rows.Sent({.typeId = wedding, .name = "이", .date = "2025-04-01", .amount = 40});
  // The calendar cache table is gone: its read fails, everything else is still there.
  ASSERT_TRUE(db->With([](Conn& c) { return c.ExecScript("DROP TABLE calendar_events_cache"); }));
  auto s = service.GetSummary();
  EXPECT_EQ(s.totalReceivedAmount, 100);
  EXPECT_EQ(s.totalSentAmount, 40);
  ASSERT_EQ(s.upcomingEvents.size(), 1u);
  // 2025-03-10 to 2025-04-01 is 22 days.
  EXPECT_EQ(s.upcomingEvents[0].daysLeft, 22);
  // The received and the sent entry are both still there, since only the calendar read failed.
  EXPECT_EQ(s.recentEvents.size(), 2u);
  EXPECT_EQ(s.categories.size(), 2u);

  db->Close();
  // With the database closed every read fails, yet the call still returns zeros and empty lists.
  auto closed = service.GetSummary();
  EXPECT_EQ(closed.totalReceivedAmount, 0);
  EXPECT_TRUE(closed.categories.empty());
}

TEST(DaysBetweenTest, CountsCalendarDays) {
  struct Case {
    const char* today;
    const char* date;
    int64_t days;
  };
  const Case cases[] = {
      {"2025-03-10", "2025-03-10", 0},       {"2025-03-10", "2025-03-11", 1},
      {"2025-02-28", "2025-03-01", 1},       {"2024-02-28", "2024-03-01", 2},  // leap year
      {"2025-12-31", "2026-01-01", 1},       {"2025-03-10", "2025-03-09", -1},
      {"2025-03-10", "2025-02-30", 0},  // no such day
      {"2025-03-10", "2025-3-11", 0},        {"2025-03-10", "", 0},
      {"2025-03-10", "2025-03-11T00:00", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysBetween(c.today, c.date), c.days) << c.today << " → " << c.date;
  }
}

}  // namespace
}  // namespace tandi::dashboard
