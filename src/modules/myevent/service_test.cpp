/*
 * Exercises Service and the module's bindings against the fixture's database, with the default
 * event types seeded. At() rewires the service with a fixed clock, so each timestamp in a test is
 * one of kT1, kT2 or kT3. recorder collects published bus events and is cleared before the action
 * whose events a test checks. Event and Gift create rows with mostly empty fields so the service's
 * defaults apply. GiftNames and Events flatten list results, turning null into an empty vector.
 */
#include "modules/myevent/service.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "modules/eventtype/service.h"
#include "modules/myevent/module.h"
#include "tests/support/test_support.h"

namespace tandi::myevent {
namespace {

using nlohmann::json;

// Three fixed local instants in increasing order; SetUp starts every test at kT1.
const TimePoint kT1 = LocalTime(2025, 3, 1, 14, 5, 9);
const TimePoint kT2 = LocalTime(2025, 3, 2, 8, 0, 0);
const TimePoint kT3 = LocalTime(2025, 3, 3, 21, 30, 0);

class MyEventTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    eventtype::Service types;
    types.Wire(db, bus);
    // Seeding is required, because my_event.event_type_id is a foreign key and ListEvents joins
    // event_type.
    ASSERT_TRUE(types.SeedDefaults());
    wedding = 1;  // seeded in order: 결혼 = 1, 돌잔치 = 2, ...
    firstBirthday = 2;
    // This first At() also wires svc; without it the service would have no database.
    At(kT1);
  }

  // Rewiring replaces only the clock's source, since Service keeps no other state of its own.
  void At(TimePoint t) { svc.Wire(db, bus, FixedClock(t)); }

  // Raw SQL sets up states the service cannot produce itself: restored events, blocking triggers
  // and odd is_thanked values.
  void Sql(const std::string& sql) {
    auto st = db->With([&](Conn& c) { return c.ExecScript(sql); });
    ASSERT_TRUE(st) << st.error().message;
  }
  // On a failed query this records a failed expectation and returns nullopt, so the test
  // continues.
  std::optional<std::string> Text(const std::string& sql) {
    auto v = db->With([&](Conn& c) { return c.QueryText(sql); });
    EXPECT_TRUE(v) << v.error().message;
    return v ? *v : std::nullopt;
  }

  // Type 1 is the seeded wedding type. On failure this returns 0 so later steps still run and
  // report.
  int64_t Event(const std::string& title, const std::string& date, int64_t type = 1) {
    auto e = svc.CreateEvent(type, title, date, "", "", "", "");
    EXPECT_TRUE(e) << e.error().message;
    return e ? e->id : 0;
  }
  // Empty relationship, payment and attendance let CreateReceived fill in its defaults.
  int64_t Gift(int64_t event, const std::string& name, int64_t amount = 50000,
               const std::string& phone = "", const std::string& notes = "",
               const std::string& attendance = "") {
    auto r = svc.CreateReceived(event, name, phone, "", amount, "", attendance, false, "", notes);
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->id : 0;
  }
  // A null list comes back as an empty vector, so an empty expected list in a case table means a
  // null result.
  std::vector<std::string> GiftNames(int64_t event, const std::string& search) {
    auto list = svc.ListReceived(event, search);
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> out;
    if (list && *list)
      for (const auto& r : **list) out.push_back(r.name);
    return out;
  }
  std::vector<MyEvent> Events(int64_t type) {
    auto list = svc.ListEvents(type);
    EXPECT_TRUE(list) << list.error().message;
    return list && *list ? **list : std::vector<MyEvent>{};
  }

  Service svc;
  int64_t wedding = 0;
  int64_t firstBirthday = 0;
};

// A and C share a date, so C, with the larger id, comes first. E has the latest date but is in the
// trash, so it is never listed.
TEST_F(MyEventTest, ListEventsFiltersByTypeAndOrdersByDateThenNewest) {
  int64_t a = Event("A", "2025-05-01");
  int64_t b = Event("B", "2025-06-01", firstBirthday);
  int64_t c = Event("C", "2025-05-01");
  int64_t d = Event("D", "2024-12-31");
  int64_t gone = Event("E", "2026-01-01");
  ASSERT_TRUE(svc.DeleteEvent(gone));

  struct Case {
    int64_t type;
    std::vector<int64_t> ids;
  };
  for (const auto& k : std::vector<Case>{{0, {b, c, a, d}},
                                         {-3, {b, c, a, d}},
                                         {wedding, {c, a, d}},
                                         {firstBirthday, {b}},
                                         {5, {}}}) {
    std::vector<int64_t> ids;
    for (const auto& e : Events(k.type)) ids.push_back(e.id);
    EXPECT_EQ(ids, k.ids) << "type " << k.type;
  }
  // Checked directly, because the Events helper cannot tell null from empty.
  auto none = svc.ListEvents(5);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());  // null, not []

  auto first = Events(firstBirthday).front();
  EXPECT_EQ(first.eventTypeName, "돌잔치");
  EXPECT_EQ(first.eventTypeIcon, "👶");
}

// Gifts of 50000 and -30000 stay live while 100000 is trashed, so the event shows count 2 and
// amount 20000.
TEST_F(MyEventTest, TotalsCountLiveGiftsOnlyAndAreLeftOutWhenZero) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t empty = Event("빈 행사", "2025-04-01");
  Gift(e, "가", 50000);
  int64_t g2 = Gift(e, "나", 100000);
  Gift(e, "다", -30000);
  ASSERT_TRUE(svc.DeleteReceived(g2));

  auto list = Events(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].totalCount, 2);
  EXPECT_EQ(list[0].totalAmount, 20000);
  // The event with no gifts omits both totals but still carries its joined type name.
  json withGifts = list[0];
  json without = list[1];
  EXPECT_EQ(withGifts["totalCount"], 2);
  EXPECT_EQ(without["id"], empty);
  EXPECT_FALSE(without.contains("totalCount"));
  EXPECT_FALSE(without.contains("totalAmount"));
  EXPECT_EQ(without["eventTypeName"], "결혼");

  // Restoring the event alone (as the trash does) shows no gifts until they come back too.
  ASSERT_TRUE(svc.DeleteEvent(e));
  // The gifts keep their deleted_at, and the totals query filters on it. Events(0)[0] is e because
  // its date is later than the empty event's.
  Sql("UPDATE my_event SET deleted_at = NULL WHERE id = " + std::to_string(e));
  EXPECT_EQ(Events(0)[0].totalCount, 0);
}

// Two maximum amounts would overflow an SQL SUM; SaturatingAdd holds the total at the limit
// instead.
TEST_F(MyEventTest, HugeAmountsDoNotBreakTheList) {
  int64_t e = Event("큰 잔치", "2025-05-01");
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  Gift(e, "가", kMax);
  Gift(e, "나", kMax);
  auto list = Events(0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].totalCount, 2);
  EXPECT_EQ(list[0].totalAmount, kMax);
}

TEST_F(MyEventTest, CreateEventChecksTitleFillsTodayAndReliesOnTheForeignKey) {
  auto e = svc.CreateEvent(wedding, "아들 결혼식", "", "서울", "민수", "신랑측", "메모");
  ASSERT_TRUE(e) << e.error().message;
  // The empty date became the local date of kT1, the instant the clock returned.
  EXPECT_EQ(e->eventDate, "2025-03-01");
  EXPECT_EQ(e->createdAt, Rfc3339(kT1));
  EXPECT_EQ(e->updatedAt, Rfc3339(kT1));
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "myevent.created");
  EXPECT_EQ(events[0].source, "myevent");
  // The payload equals the returned event's JSON, which omits the join and total fields because
  // they are empty or zero.
  EXPECT_EQ(events[0].payload, json(*e));
  EXPECT_FALSE(events[0].payload.contains("eventTypeName"));
  EXPECT_FALSE(events[0].payload.contains("totalCount"));
  EXPECT_EQ(events[0].payload["targetName"], "민수");

  recorder->Clear();
  auto noTitle = svc.CreateEvent(wedding, "", "2025-01-01", "", "", "", "");
  ASSERT_FALSE(noTitle);
  EXPECT_EQ(noTitle.error().message, "행사 제목을 입력해주세요.");
  auto noType = svc.CreateEvent(999, "t", "2025-01-01", "", "", "", "");
  ASSERT_FALSE(noType);
  // The engine's message follows the service's prefix unchanged.
  EXPECT_EQ(noType.error().message, "행사 추가 실패: FOREIGN KEY constraint failed");
  EXPECT_TRUE(recorder->events().empty());
  // Both failed creates left no row behind.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM my_event"), "1");
}

TEST_F(MyEventTest, UpdateEventStoresValuesUncheckedEvenInTheTrash) {
  int64_t e = Event("돌", "2025-05-01");
  ASSERT_TRUE(svc.DeleteEvent(e));
  At(kT2);
  recorder->Clear();
  // The title and date are stored empty, and created_at keeps kT1 while updated_at moves to kT2.
  ASSERT_TRUE(svc.UpdateEvent(e, firstBirthday, "", "", "부산", "지우", "", "n"));
  EXPECT_EQ(Text("SELECT title || '|' || event_date || '|' || location || '|' || event_type_id "
                 "|| '|' || updated_at || '|' || created_at FROM my_event"),
            "||부산|2|" + Rfc3339(kT2) + "|" + Rfc3339(kT1));
  ASSERT_TRUE(svc.UpdateEvent(4242, wedding, "x", "", "", "", "", ""));  // unknown id: fine
  // Two events: one for e and one for the id 4242 that matched no row.
  ASSERT_EQ(recorder->events().size(), 2u);
  EXPECT_EQ(recorder->events()[0].topic, "myevent.updated");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", e}, {"title", ""}}));

  recorder->Clear();
  // The foreign key still applies on update.
  auto bad = svc.UpdateEvent(e, 999, "x", "", "", "", "", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "행사 수정 실패: FOREIGN KEY constraint failed");
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(MyEventTest, DeleteEventTrashesLiveGiftsWithItsTimeAndKeepsEarlierOnes) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t other = Event("다른 행사", "2025-05-02");
  int64_t early = Gift(e, "먼저 지움");
  int64_t g1 = Gift(e, "가");
  int64_t g2 = Gift(e, "나");
  int64_t elsewhere = Gift(other, "다른");
  // This gift is trashed at kT1, before the clock moves on.
  ASSERT_TRUE(svc.DeleteReceived(early));  // at kT1

  At(kT2);
  recorder->Clear();
  ASSERT_TRUE(svc.DeleteEvent(e));
  auto deletedAt = [&](const char* table, int64_t id) {
    return Text(std::string("SELECT deleted_at FROM ") + table +
                " WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(deletedAt("my_event", e), Rfc3339(kT2));
  EXPECT_EQ(deletedAt("received", g1), Rfc3339(kT2));
  EXPECT_EQ(deletedAt("received", g2), Rfc3339(kT2));
  EXPECT_EQ(deletedAt("received", early), Rfc3339(kT1));
  // A gift of another event keeps its NULL deleted_at.
  EXPECT_EQ(deletedAt("received", elsewhere), "");
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "myevent.deleted");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", e}}));

  // Deleting it again moves only the event's own time.
  At(kT3);
  // At kT3 only the event's time moves; the gifts' update is guarded by deleted_at IS NULL and
  // matches none of them.
  ASSERT_TRUE(svc.DeleteEvent(e));
  EXPECT_EQ(deletedAt("my_event", e), Rfc3339(kT3));
  EXPECT_EQ(deletedAt("received", g1), Rfc3339(kT2));
  EXPECT_EQ(deletedAt("received", early), Rfc3339(kT1));
}

TEST_F(MyEventTest, DeleteEventIsAllOrNothing) {
  int64_t e = Event("결혼식", "2025-05-01");
  Gift(e, "가");
  // The trigger lets the event's update succeed and then fails the gifts' update, which forces the
  // rollback path.
  Sql("CREATE TRIGGER keep_gifts BEFORE UPDATE OF deleted_at ON received "
      "BEGIN SELECT RAISE(ABORT, 'gift locked'); END");
  recorder->Clear();
  auto st = svc.DeleteEvent(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "행사 삭제 실패: gift locked");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM my_event WHERE deleted_at IS NULL"), "1");
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(MyEventTest, CreateReceivedFillsDefaultsAndNormalisesThePhone) {
  int64_t e = Event("결혼식", "2025-05-01");
  recorder->Clear();
  // A negative amount is accepted as given.
  auto r = svc.CreateReceived(e, "홍길동", "+82 10-1234-5678", "", -5000, "", "", true, "", "");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->relationship, "지인");
  EXPECT_EQ(r->paymentMethod, "현금");
  EXPECT_EQ(r->attendance, "직접 참석");
  EXPECT_EQ(r->phone, "+82 10-1234-5678");
  EXPECT_EQ(r->phoneClean, "821012345678");
  EXPECT_EQ(r->amount, -5000);
  EXPECT_TRUE(r->isThanked);
  auto stored = svc.ListReceived(e, "");
  ASSERT_TRUE(stored && *stored);
  // The row read back serializes identically to the returned item.
  EXPECT_EQ(json((**stored)[0]), json(*r));
  json j = *r;
  EXPECT_FALSE(j.contains("myEventTitle"));
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "received.created");
  EXPECT_EQ(recorder->events()[0].source, "myevent");
  EXPECT_EQ(recorder->events()[0].payload, j);

  recorder->Clear();
  auto noName = svc.CreateReceived(e, "", "", "", 0, "", "", false, "", "");
  ASSERT_FALSE(noName);
  EXPECT_EQ(noName.error().message, "축의·부의자 이름을 입력해주세요.");
  // Event 4242 does not exist, so the foreign key refuses the insert.
  auto noEvent = svc.CreateReceived(4242, "가", "", "", 0, "", "", false, "", "");
  ASSERT_FALSE(noEvent);
  EXPECT_EQ(noEvent.error().message, "축의·부의금 내역 추가 실패: FOREIGN KEY constraint failed");
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(MyEventTest, UpdateReceivedKeepsEmptyValuesButDefaultsAttendance) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t g = Gift(e, "가", 10000, "010-1111-2222");
  At(kT2);
  recorder->Clear();
  // The name, relationship and payment method are cleared, while the empty attendance is replaced
  // by its default.
  ASSERT_TRUE(svc.UpdateReceived(g, "", "(02) 333", "", 0, "", "", true, "신부측", "메모"));
  auto list = svc.ListReceived(e, "");
  ASSERT_TRUE(list && *list);
  const auto& r = (**list)[0];
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.phoneClean, "02333");
  EXPECT_EQ(r.relationship, "");
  EXPECT_EQ(r.paymentMethod, "");
  EXPECT_EQ(r.attendance, "직접 참석");
  EXPECT_EQ(r.myEventId, e);
  EXPECT_EQ(r.updatedAt, Rfc3339(kT2));
  EXPECT_EQ(r.createdAt, Rfc3339(kT1));
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "received.updated");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", g}, {"name", ""}, {"amount", 0}}));

  // This trigger fails every update of received, to check the error prefix and that nothing is
  // published.
  Sql("CREATE TRIGGER frozen BEFORE UPDATE ON received BEGIN SELECT RAISE(ABORT, 'no'); END");
  recorder->Clear();
  auto st = svc.UpdateReceived(g, "x", "", "", 1, "", "", false, "", "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "축의·부의금 내역 수정 실패: no");
  EXPECT_TRUE(recorder->events().empty());
}

// The list is newest first, so 친척, created last, leads each expected list. The trashed gift and
// the other event's gift never appear.
TEST_F(MyEventTest, ListReceivedSearchUsesLikeOnFiveColumns) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t other = Event("다른", "2025-05-02");
  Gift(e, "Kim Minsu", 1, "010-1234-5678");
  Gift(e, "spaced", 1, "0 1 0");
  Gift(e, "percent", 1, "", "50% 할인");
  Gift(e, "under_score");
  Gift(e, "불참자", 1, "", "", "불참 (계좌 송금)");
  Gift(e, "quote's \"double\"", 1, "", "'; DROP TABLE received; --");
  int64_t trashed = Gift(e, "Kim Trashed");
  ASSERT_TRUE(svc.DeleteReceived(trashed));
  Gift(other, "Kim Other");
  auto r = svc.CreateReceived(e, "친척", "", "사촌", 1, "", "", false, "", "");
  ASSERT_TRUE(r);

  using V = std::vector<std::string>;
  const V all = {"친척",   "quote's \"double\"", "불참자", "under_score", "percent",
                 "spaced", "Kim Minsu"};
  struct Case {
    std::string search;
    V names;
  };
  for (const auto& c : std::vector<Case>{
           {"", all},
           {"kIM", {"Kim Minsu"}},  // ASCII letters ignore case
           {"010", {"Kim Minsu"}},  // typed phone, not "0 1 0"
           {"01012345678", {}},     // phone_clean is not searched
           {"불참", {"불참자"}},    // attendance is searched
           {"직접",
            {"친척", "quote's \"double\"", "under_score", "percent", "spaced", "Kim Minsu"}},
           {"사촌", {"친척"}},        // relationship
           {"할인", {"percent"}},     // notes
           {"%", all},                // a wildcard, not a literal
           {"r_s", {"under_score"}},  // "_" matches any one character
           {"50%할", {"percent"}},
           {"DROP TABLE", {"quote's \"double\""}},
           {"'", {"quote's \"double\""}},
           {" ", all},  // "직접 참석" has a blank
       }) {
    EXPECT_EQ(GiftNames(e, c.search), c.names) << "search [" << c.search << "]";
  }
  auto none = svc.ListReceived(e, "없는이름");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// Each new row is read back first, since lists are newest first. The bystander, created earliest,
// stays last and unchanged.
TEST_F(MyEventTest, HostileTextIsStoredVerbatimAndSearchesStayBounded) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t bystander = Gift(e, "옆사람", 30000, "010-9999-8888", "그대로");
  const std::string big(100 * 1024, 'x');
  const std::string invalid = "\xff\xfe\xc3(";  // not UTF-8
  const std::vector<std::string> texts = {"Robert'); DROP TABLE received;--", "%_\\", big, invalid,
                                          std::string("a\0b", 3)};
  for (const auto& t : texts) {
    auto r = svc.CreateReceived(e, t, t, t, 1, t, t, false, t, t);
    ASSERT_TRUE(r) << r.error().message;
    auto list = svc.ListReceived(e, "");
    ASSERT_TRUE(list && *list);
    const auto& back = (**list)[0];
    EXPECT_EQ(back.id, r->id);
    EXPECT_EQ(back.name, t);
    EXPECT_EQ(back.notes, t);
    EXPECT_EQ(back.attendance, t);
  }
  auto list = svc.ListReceived(e, "");
  ASSERT_TRUE(list && *list);
  // Five stored texts plus the bystander make six rows.
  EXPECT_EQ((*list)->size(), texts.size() + 1);
  const auto& kept = (*list)->back();
  EXPECT_EQ(kept.id, bystander);
  EXPECT_EQ(kept.name, "옆사람");
  EXPECT_EQ(kept.notes, "그대로");
  EXPECT_EQ(kept.amount, 30000);

  // Only the first text contains the phrase, and the bystander does not.
  EXPECT_EQ(GiftNames(e, "DROP TABLE"), std::vector<std::string>{texts[0]});
  // The 100 KiB search fails the length check, which happens before any LIKE runs.
  auto tooLong = svc.ListReceived(e, big);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message, "검색어가 너무 깁니다. 더 짧게 입력해주세요.");
  // A long but acceptable search still runs.
  EXPECT_TRUE(GiftNames(e, std::string(40000, 'x')).size() == 1);
}

TEST_F(MyEventTest, ToggleThankedFlipsOneAndTurnsAnythingElseIntoOne) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t g = Gift(e, "가");
  struct Case {
    std::string stored;  // SQL literal
    int64_t after;
    bool readBefore;
  };
  // readBefore shows that only a stored 1 reads as true.
  for (const auto& c : std::vector<Case>{{"0", 1, false},
                                         {"1", 0, true},
                                         {"2", 1, false},
                                         {"-1", 1, false},
                                         {"'yes'", 1, false}}) {
    // The raw literal lets a text value such as 'yes' be stored, which the service itself never
    // writes.
    Sql("UPDATE received SET is_thanked = " + c.stored + " WHERE id = " + std::to_string(g));
    EXPECT_EQ((**svc.ListReceived(e, ""))[0].isThanked, c.readBefore) << c.stored;
    recorder->Clear();
    ASSERT_TRUE(svc.ToggleThanked(g));
    EXPECT_EQ(Text("SELECT is_thanked FROM received WHERE id = " + std::to_string(g)),
              std::to_string(c.after))
        << c.stored;
    ASSERT_EQ(recorder->events().size(), 1u);
    EXPECT_EQ(recorder->events()[0].topic, "received.updated");
    EXPECT_EQ(recorder->events()[0].payload, (json{{"id", g}, {"toggledThanked", true}}));
  }
  // The last case left 1, so two toggles go 1 to 0 and back to 1.
  ASSERT_TRUE(svc.ToggleThanked(g));  // 1 -> 0 -> 1 again
  ASSERT_TRUE(svc.ToggleThanked(g));
  EXPECT_EQ(Text("SELECT is_thanked FROM received WHERE id = " + std::to_string(g)), "1");
}

TEST_F(MyEventTest, DeleteReceivedLeavesTheEventAlone) {
  int64_t e = Event("결혼식", "2025-05-01");
  int64_t g = Gift(e, "가");
  At(kT2);
  recorder->Clear();
  ASSERT_TRUE(svc.DeleteReceived(g));
  EXPECT_EQ(Text("SELECT deleted_at FROM received WHERE id = " + std::to_string(g)), Rfc3339(kT2));
  EXPECT_EQ(Text("SELECT deleted_at IS NULL FROM my_event"), "1");
  // With its only gift trashed, the event's gift list is null.
  EXPECT_FALSE(svc.ListReceived(e, "")->has_value());
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "received.deleted");
  EXPECT_EQ(recorder->events()[0].source, "myevent");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", g}}));
}

TEST_F(MyEventTest, EveryBindingAnswersJson) {
  MyeventModule module;
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  auto call = [&](const std::string& method, json args) {
    auto r = table.Call("myevent.Service." + method, args);
    EXPECT_TRUE(r) << method << ": " << r.error().message;
    return r ? *r : json();
  };

  // There are no events yet, so the list answers null.
  EXPECT_EQ(call("ListEvents", {0}), json(nullptr));
  json ev = call("CreateEvent", {wedding, "결혼식", "2025-05-01", "서울", "민수", "", ""});
  int64_t id = ev["id"];
  EXPECT_EQ(call("UpdateEvent", {id, wedding, "결혼식2", "2025-05-02", "", "", "", ""}),
            json(nullptr));
  json gift =
      call("CreateReceived", {id, "홍길동", "010-1234-5678", "", 50000, "", "", false, "", ""});
  EXPECT_EQ(gift["phoneClean"], "01012345678");
  int64_t gid = gift["id"];
  EXPECT_EQ(call("UpdateReceived",
                 {gid, "홍길동", "010", "친구", 70000, "계좌이체", "불참 (기타)", false, "", ""}),
            json(nullptr));
  EXPECT_EQ(call("ToggleThanked", {gid}), json(nullptr));

  json events = call("ListEvents", {0});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["title"], "결혼식2");
  EXPECT_EQ(events[0]["totalCount"], 1);
  // The amount comes from the update, and the toggle turned false into true, as checked below.
  EXPECT_EQ(events[0]["totalAmount"], 70000);
  json gifts = call("ListReceived", {id, "불참"});
  ASSERT_EQ(gifts.size(), 1u);
  std::set<std::string> keys;
  for (const auto& [k, v] : gifts[0].items()) keys.insert(k);
  // myEventTitle is absent because ListReceived never fills it.
  EXPECT_EQ(keys,
            (std::set<std::string>{"id", "myEventId", "name", "phone", "phoneClean", "relationship",
                                   "amount", "paymentMethod", "attendance", "isThanked",
                                   "memberSide", "notes", "createdAt", "updatedAt"}));
  EXPECT_EQ(gifts[0]["isThanked"], true);
  EXPECT_EQ(call("DeleteReceived", {gid}), json(nullptr));
  EXPECT_EQ(call("DeleteEvent", {id}), json(nullptr));
  // Deleting the event trashed its gifts, so the list is null.
  EXPECT_EQ(call("ListReceived", {id, ""}), json(nullptr));

  // The fifth argument, the amount, is text here, so the binding refuses the call before the
  // service runs.
  auto wrong = table.Call("myevent.Service.CreateReceived",
                          json::array({id, "a", "", "", "만원", "", "", false, "", ""}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "잘못된 인자입니다: 5번째 인자는 정수 값이어야 합니다.");
}

}  // namespace
}  // namespace tandi::myevent
