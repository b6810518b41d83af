/*
 * Tests the trash service against a fixture database filled through LedgerRows. The tests check
 * the listed fields, the counts, which rows each restore or purge touches, and the exact bus
 * events recorded. TrashTest wires the service with the default clock and creates one event type.
 * DeletedEventWithThreeGifts adds a trashed event with three trashed gifts. FailOn installs a
 * trigger that aborts a chosen statement, so failure paths and rollbacks can be observed.
 * TrashAgeTest swaps in a fixed clock for clearing by age.
 */
#include "modules/trash/service.h"

#include <algorithm>

#include "core/binding/binding_table.h"
#include "modules/trash/module.h"
#include "tests/support/ledger_rows.h"
#include "tests/support/test_support.h"

namespace tandi::trash {
namespace {

using testing::LedgerRows;

// One deletion stamp shared by the fixture's trashed rows, so these rows tie when the list sorts
// by deletedAt.
constexpr const char* kStamp = "2025-03-01T10:00:00+09:00";

// Turns a counted result into a Status so RestoreAll and PurgeAll fit the Status-returning case
// table; the count is dropped.
Status Discard(const Result<int64_t>& r) {
  if (!r) return std::unexpected(r.error());
  return Ok();
}

class TrashTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    service.Wire(db, bus);
    // Most rows below use this type id, so their subtitles carry its name in brackets.
    wedding = rows.Type("결혼식", "💍");
  }

  // An event deleted with its three gifts: four entries sharing one stamp.
  void DeletedEventWithThreeGifts() {
    event = rows.Event({.typeId = wedding,
                        .title = "딸 결혼식",
                        .date = "2025-02-22",
                        .targetName = "김하나",
                        .deletedAt = kStamp});
    for (int i = 0; i < 3; ++i) {
      // Amounts run 50000, 100000 and 150000, so gifts[1] is the one with 100000 that the list
      // test checks.
      gifts.push_back(rows.Received({.eventId = event,
                                     .name = "손님" + std::to_string(i),
                                     .relationship = "친구",
                                     .amount = 50000 * (i + 1),
                                     .deletedAt = kStamp}));
    }
  }

  // The trigger raises ABORT with the text "disk says no" before each matching statement on the
  // table. Its name depends only on the table, so one trigger per table can exist at a time, and
  // the caller must drop it before installing another on the same table.
  void FailOn(const std::string& when, const std::string& table) {
    auto r = db->With([&](Conn& c) {
      return c.ExecScript("CREATE TRIGGER fail_" + table + " BEFORE " + when + " ON " + table +
                          " BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    });
    ASSERT_TRUE(r) << r.error().message;
  }

  int64_t Trashed(const std::string& table) {
    return rows.Count("SELECT COUNT(*) FROM " + table + " WHERE deleted_at IS NOT NULL");
  }
  int64_t All(const std::string& table) { return rows.Count("SELECT COUNT(*) FROM " + table); }

  Service service;
  LedgerRows rows{db};
  // Ids filled by SetUp and DeletedEventWithThreeGifts; they stay 0 until then.
  int64_t wedding = 0, event = 0;
  std::vector<int64_t> gifts;
};

TEST_F(TrashTest, ListShowsEveryKindNewestDeletionFirst) {
  DeletedEventWithThreeGifts();
  // This type row is deleted below, so the sent row under it loses its type name in the list.
  auto dropped = rows.Type("없어질 종류");
  auto sentId = rows.Sent({.typeId = wedding,
                           .name = "이웃",
                           .relationship = "이웃",
                           .date = "2025-01-10",
                           .amount = 30000,
                           .deletedAt = "2025-03-05T09:00:00+09:00"});
  // The sent row has no date, so its eventDate is whatever the fixture stores by default; only its
  // subtitle is checked.
  rows.Sent({.typeId = dropped,
             .name = "동료",
             .relationship = "회사",
             .amount = 10000,
             .deletedAt = "2025-02-01T09:00:00+09:00"});
  rows.Event({.typeId = wedding,
              .title = "집들이",
              .date = "2024-11-11",
              .deletedAt = "2025-01-01T09:00:00+09:00"});
  rows.Sent({.typeId = wedding, .name = "살아있음", .amount = 1});  // live: not listed
  // Removing the type after the row is written leaves the sent row pointing at nothing, which the
  // LEFT JOIN turns into an empty name.
  rows.ExecUnchecked("DELETE FROM event_type WHERE id = ?", dropped);

  auto list = service.List();
  // Seven entries: the event and its three gifts, two sent rows and the other event; the live sent
  // row is left out.
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(service.GetCount(), 7);

  // Newest first; the four of the deleted event share a stamp.
  EXPECT_EQ(list[0].id, sentId);
  // The sent row deleted on 2025-03-05 is the newest; its subtitle is the type name in brackets
  // before the relationship.
  EXPECT_EQ(list[0].itemType, "sent");
  EXPECT_EQ(list[0].typeLabel, "보낸 돈 (타인 경조사)");
  EXPECT_EQ(list[0].title, "이웃");
  EXPECT_EQ(list[0].subtitle, "[결혼식] 이웃");
  EXPECT_EQ(list[0].eventDate, "2025-01-10");
  EXPECT_EQ(list[0].amount, 30000);
  // Only the shared stamp is checked for indexes 1 to 4, not which of the four tied entries sits
  // where.
  for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(list[i].deletedAt, kStamp);
  // Index 5 is the sent row stamped 2025-02-01; its type is gone, so Bracketed gets an empty head
  // and returns the relationship.
  EXPECT_EQ(list[5].subtitle, "회사");  // its type is gone: the relationship alone
  EXPECT_EQ(list[6].title, "집들이");
  // The event has no target name, so the subtitle is the type name alone, without brackets.
  EXPECT_EQ(list[6].subtitle, "결혼식");  // no target name: the type's name alone

  // Found by search, because its place among the four tied entries is not asserted.
  auto ev = std::find_if(list.begin(), list.end(), [](const TrashItem& t) {
    return t.itemType == "my_event" && t.title == "딸 결혼식";
  });
  ASSERT_NE(ev, list.end());
  EXPECT_EQ(ev->typeLabel, "나의 행사");
  EXPECT_EQ(ev->subtitle, "[결혼식] 주인공: 김하나");
  EXPECT_EQ(ev->eventDate, "2025-02-22");
  // Events carry no amount, so List always sets 0 for them.
  EXPECT_EQ(ev->amount, 0);

  auto gift = std::find_if(list.begin(), list.end(), [&](const TrashItem& t) {
    return t.id == gifts[1] && t.itemType == "received";
  });
  ASSERT_NE(gift, list.end());
  EXPECT_EQ(gift->typeLabel, "받은 돈 (나의 경조사)");
  EXPECT_EQ(gift->title, "손님1");
  EXPECT_EQ(gift->subtitle, "[딸 결혼식] 친구");  // the event's title although it is deleted
  EXPECT_EQ(gift->eventDate, "2025-02-22");
  EXPECT_EQ(gift->amount, 100000);
}

TEST_F(TrashTest, GiftOfAMissingEventShowsTheRelationshipAlone) {
  auto e = rows.Event({.typeId = wedding, .title = "사라질 행사"});
  rows.Received({.eventId = e, .relationship = "친척", .amount = 5, .deletedAt = kStamp});
  // The event row is removed outright, so the LEFT JOIN gives nulls and COALESCE turns title and
  // date into empty strings.
  rows.ExecUnchecked("DELETE FROM my_event WHERE id = ?", e);
  auto list = service.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].subtitle, "친척");
  EXPECT_EQ(list[0].eventDate, "");
}

TEST_F(TrashTest, EmptyTrashIsAnEmptyListThroughTheBinding) {
  TrashModule module;
  // Going through Init and the binding table checks the JSON form of the results: an empty array
  // and the number 0.
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  auto list = table.Call("trash.Service.List", nlohmann::json::array());
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, nlohmann::json::array());
  auto count = table.Call("trash.Service.GetCount", nlohmann::json::array());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0);
}

TEST_F(TrashTest, GiftComesBackOnlyAfterItsEvent) {
  DeletedEventWithThreeGifts();

  // The check finds the gift's event still trashed and returns before the update, so nothing
  // changes and nothing is published.
  auto refused = service.Restore("received", gifts[0]);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "소속된 나의 경조사 행사가 삭제된 상태입니다. 행사를 먼저 복원해주세요.");
  EXPECT_EQ(Trashed("received"), 3);
  EXPECT_TRUE(recorder->topics().empty());

  // Restoring the event clears only its own row; each gift needs its own restore.
  ASSERT_TRUE(service.Restore("my_event", event));
  EXPECT_EQ(Trashed("my_event"), 0);
  EXPECT_EQ(Trashed("received"), 3);  // the event comes back alone
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "myevent.restored");
  EXPECT_EQ(events[0].source, "myevent");
  EXPECT_EQ(events[0].payload, event);
  EXPECT_EQ(events[1].topic, "trash.restored");
  EXPECT_EQ(events[1].source, "trash");
  EXPECT_EQ(events[1].payload, (nlohmann::json{{"type", "my_event"}, {"id", event}}));

  // Clearing the recorder lets the next assertions see only the gift restore's events.
  recorder->Clear();
  ASSERT_TRUE(service.Restore("received", gifts[0]));
  EXPECT_EQ(Trashed("received"), 2);
  EXPECT_EQ(recorder->topics(), (std::vector<std::string>{"received.restored", "trash.restored"}));
  EXPECT_EQ(recorder->events()[0].source, "received");
  // updated_at takes the database's own UTC stamp.
  auto updated = db->With([&](Conn& c) {
    return c.QueryText("SELECT updated_at FROM received WHERE id = ?", gifts[0]);
  });
  ASSERT_TRUE(updated && *updated);
  EXPECT_EQ((*updated)->size(), 19u);  // YYYY-MM-DD HH:MM:SS
  // A space, not "T", at index 10 shows the stamp came from CURRENT_TIMESTAMP rather than from an
  // RFC 3339 clock value.
  EXPECT_EQ((**updated)[10], ' ');
}

TEST_F(TrashTest, RestoreOfSentPublishesItsTopics) {
  auto id = rows.Sent({.typeId = wedding, .deletedAt = kStamp});
  ASSERT_TRUE(service.Restore("sent", id));
  EXPECT_EQ(Trashed("sent"), 0);
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "sent.restored");
  EXPECT_EQ(events[0].source, "sent");
  EXPECT_EQ(events[1].payload, (nlohmann::json{{"type", "sent"}, {"id", id}}));
}

TEST_F(TrashTest, UnknownIdsAndKinds) {
  // Restore of nothing: success, silence. Purge of nothing: success, still announced.
  ASSERT_TRUE(service.Restore("sent", 999));
  ASSERT_TRUE(service.Restore("received", 999));
  EXPECT_TRUE(recorder->topics().empty());
  ASSERT_TRUE(service.Purge("received", 999));
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "trash.purged");
  EXPECT_EQ(events[0].payload, (nlohmann::json{{"type", "received"}, {"id", 999}}));

  recorder->Clear();
  // Kinds must match exactly: "event" and "myevent" differ from "my_event" and fail before any
  // database work.
  auto restore = service.Restore("event", 1);
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().message, "알 수 없는 항목 종류입니다: event");
  auto purge = service.Purge("myevent", 1);
  ASSERT_FALSE(purge);
  EXPECT_EQ(purge.error().message, "알 수 없는 항목 종류입니다: myevent");
  EXPECT_TRUE(recorder->topics().empty());
}

TEST_F(TrashTest, RestoreAllBringsBackTheWholeEvent) {
  DeletedEventWithThreeGifts();
  auto n = service.RestoreAll();
  ASSERT_TRUE(n);
  // Four rows: the event first, then its three gifts, all in one transaction.
  EXPECT_EQ(*n, 4);
  EXPECT_TRUE(service.List().empty());
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "trash.restored_all");
  EXPECT_EQ(events[0].payload, 4);
}

TEST_F(TrashTest, AllOperationsOnAnEmptyTrashAnswerZero) {
  // With nothing to change, both calls still succeed and publish a count of 0.
  auto restored = service.RestoreAll();
  auto purged = service.PurgeAll();
  ASSERT_TRUE(restored);
  ASSERT_TRUE(purged);
  EXPECT_EQ(*restored, 0);
  EXPECT_EQ(*purged, 0);
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "trash.restored_all");
  EXPECT_EQ(events[0].payload, 0);
  EXPECT_EQ(events[1].topic, "trash.purged_all");
  EXPECT_EQ(events[1].payload, 0);
}

TEST_F(TrashTest, PurgingAnEventTakesAllItsGiftsEvenLiveOnes) {
  DeletedEventWithThreeGifts();
  // A live gift of the trashed event; the purge deletes it too, because the gift delete filters
  // only on my_event_id and on the event being trashed.
  auto live = rows.Received({.eventId = event, .name = "살아있는 손님"});
  auto liveEvent = rows.Event({.typeId = wedding, .title = "살아있는 행사"});
  auto keptGift = rows.Received({.eventId = liveEvent, .name = "남는 손님"});

  ASSERT_TRUE(service.Purge("my_event", event));
  // What remains is the live event and its own gift.
  EXPECT_EQ(All("my_event"), 1);
  EXPECT_EQ(All("received"), 1);
  EXPECT_EQ(rows.Count("SELECT COUNT(*) FROM received WHERE id = ?", live), 0);
  EXPECT_EQ(rows.Count("SELECT COUNT(*) FROM received WHERE id = ?", keptGift), 1);
  EXPECT_TRUE(service.List().empty());
  EXPECT_EQ(recorder->topics(), std::vector<std::string>{"trash.purged"});

  // A live event is not purged, nor are its gifts.
  ASSERT_TRUE(service.Purge("my_event", liveEvent));
  // The EXISTS condition fails for a live event, so neither statement deletes anything and both
  // counts stay at 1.
  EXPECT_EQ(All("my_event"), 1);
  EXPECT_EQ(All("received"), 1);
}

TEST_F(TrashTest, PurgeDeletesOnlyTrashedRows) {
  auto trashedSent = rows.Sent({.typeId = wedding, .deletedAt = kStamp});
  auto liveSent = rows.Sent({.typeId = wedding});
  ASSERT_TRUE(service.Purge("sent", trashedSent));
  // A live row does not match deleted_at IS NOT NULL; the purge deletes nothing and still
  // succeeds.
  ASSERT_TRUE(service.Purge("sent", liveSent));
  EXPECT_EQ(All("sent"), 1);
  // Count here reads the single remaining id, which must be the live row's.
  EXPECT_EQ(rows.Count("SELECT id FROM sent"), liveSent);
}

TEST_F(TrashTest, PurgeAllEmptiesTheTrashInOneTransaction) {
  DeletedEventWithThreeGifts();
  rows.Sent({.typeId = wedding, .deletedAt = kStamp});
  rows.Sent({.typeId = wedding});
  auto n = service.PurgeAll();
  ASSERT_TRUE(n);
  // Five: the event, its three gifts and the trashed sent row; the live sent row stays.
  EXPECT_EQ(*n, 5);
  EXPECT_EQ(All("my_event") + All("received"), 0);
  EXPECT_EQ(All("sent"), 1);
  EXPECT_EQ(recorder->events().back().payload, 5);
}

TEST_F(TrashTest, PurgeAllRefusedByALiveGiftChangesNothing) {
  DeletedEventWithThreeGifts();
  // PurgeAll deletes only trashed gifts, so this live gift still points at the event. Deleting the
  // event then breaks a foreign key, and the whole transaction rolls back.
  rows.Received({.eventId = event, .name = "살아있는 손님"});
  rows.Sent({.typeId = wedding, .deletedAt = kStamp});
  auto n = service.PurgeAll();
  ASSERT_FALSE(n);
  EXPECT_NE(n.error().message.find("FOREIGN KEY"), std::string::npos) << n.error().message;
  // All five trashed rows remain, along with four gifts, the live one included.
  EXPECT_EQ(service.GetCount(), 5);
  EXPECT_EQ(All("received"), 4);
  EXPECT_TRUE(recorder->topics().empty());
}

TEST_F(TrashTest, FailedStatementsAreReportedAndRolledBack) {
  DeletedEventWithThreeGifts();
  auto sentId = rows.Sent({.typeId = wedding, .deletedAt = kStamp});
  // Each case names the statement and table for the trigger, the call to make, and the exact error
  // message expected.
  struct Case {
    std::string when, table;
    std::function<Status()> call;
    std::string message;
  };
  // Single-row calls add their own prefix to the trigger's text; the "all" calls pass the bare
  // text through.
  std::vector<Case> cases = {
      {"UPDATE", "sent", [&] { return service.Restore("sent", sentId); },
       "보낸 내역 복원 실패: disk says no"},
      {"UPDATE", "my_event", [&] { return service.Restore("my_event", event); },
       "행사 복원 실패: disk says no"},
      {"DELETE", "sent", [&] { return service.Purge("sent", sentId); },
       "보낸 내역 영구 삭제 실패: disk says no"},
      {"DELETE", "received", [&] { return service.Purge("received", gifts[0]); },
       "받은 내역 영구 삭제 실패: disk says no"},
      // The event's gifts stay when the event itself cannot go.
      {"DELETE", "my_event", [&] { return service.Purge("my_event", event); },
       "행사 영구 삭제 실패: disk says no"},
      {"DELETE", "received", [&] { return service.Purge("my_event", event); },
       "행사 영구 삭제 실패: disk says no"},
      // The last statement of each "all" fails: the earlier ones are undone.
      {"UPDATE", "sent", [&] { return Discard(service.RestoreAll()); }, "disk says no"},
      {"DELETE", "my_event", [&] { return Discard(service.PurgeAll()); }, "disk says no"},
  };
  // Each pass installs one trigger, checks the call failed without changing or announcing
  // anything, then drops the trigger so the next case starts clean.
  for (const auto& c : cases) {
    FailOn(c.when, c.table);
    auto st = c.call();
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().message, c.message);
    // Five trashed rows and three gifts after every case show that any earlier statement of the
    // failing call was undone.
    EXPECT_EQ(service.GetCount(), 5) << c.message;
    EXPECT_EQ(All("received"), 3) << c.message;
    EXPECT_TRUE(recorder->topics().empty()) << c.message;
    ASSERT_TRUE(
        db->With([&](Conn& conn) { return conn.ExecScript("DROP TRIGGER fail_" + c.table); }));
  }
}

TEST_F(TrashTest, RestoreOfAGiftReportsAFailedCheck) {
  DeletedEventWithThreeGifts();
  // The trigger fires only on updates of received, so the event restore succeeds and the gift's
  // check then passes; the error comes from the update and carries the restore prefix.
  FailOn("UPDATE", "received");
  ASSERT_TRUE(service.Restore("my_event", event));
  auto st = service.Restore("received", gifts[0]);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "받은 내역 복원 실패: disk says no");
}

// Clearing by age: the clock stands at 2025-03-31 12:00 in Korea (03:00 UTC).
class TrashAgeTest : public TrashTest {
 protected:
  void SetUp() override {
    TrashTest::SetUp();
    // The fixed instant is 2025-03-31 03:00 UTC; with trash_days at 30, unixepoch(now) - 30 *
    // 86400 puts the limit at 2025-03-01 03:00 UTC.
    service.Wire(
        db, bus,
        FixedClock(std::chrono::sys_days{std::chrono::March / 31 / 2025} + std::chrono::hours(3)));
  }
  // Empty optional deletes the row so PurgeExpired finds no setting; a value upserts only the
  // value column, keeping the placeholder updated_at.
  void SetDays(const std::optional<std::string>& value) {
    auto r = db->With([&](Conn& c) -> Result<int64_t> {
      if (!value) return c.Exec("DELETE FROM setting WHERE key = 'trash_days'");
      return c.Exec(
          "INSERT INTO setting (key, value, updated_at) VALUES ('trash_days', ?, 'x') "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          *value);
    });
    ASSERT_TRUE(r) << r.error().message;
  }
};

TEST_F(TrashAgeTest, EntriesOlderThanTheSettingGoTheWayPurgeAllDeletes) {
  SetDays("30");
  // The limit is 2025-03-01 12:00 in Korea.
  auto oldEvent = rows.Event(
      {.typeId = wedding, .title = "오래된 행사", .deletedAt = "2025-03-01T11:59:59+09:00"});
  rows.Received(
      {.eventId = oldEvent, .name = "같이 삭제", .deletedAt = "2025-03-01T11:59:59+09:00"});
  rows.Received({.eventId = oldEvent, .name = "살아있지만 행사와 함께"});
  // Stamped exactly on the limit: the comparison is strict, so this event and its gift stay.
  auto youngEvent = rows.Event({.typeId = wedding,
                                .title = "최근 행사",
                                .deletedAt = "2025-03-01T12:00:00+09:00"});  // exactly 30 days
  auto youngGift = rows.Received({.eventId = youngEvent, .deletedAt = "2025-03-01T12:00:00+09:00"});
  auto liveEvent = rows.Event({.typeId = wedding, .title = "살아있는 행사"});
  rows.Received(
      {.eventId = liveEvent, .name = "오래 전 삭제", .deletedAt = "2024-12-31T23:00:00+09:00"});
  auto keptGift = rows.Received(
      {.eventId = liveEvent, .name = "최근 삭제", .deletedAt = "2025-03-30T00:00:00+09:00"});
  // 02:59:59Z is one second before the limit, so this row is old; the next row, one second after
  // the limit, is young.
  rows.Sent({.typeId = wedding, .deletedAt = "2025-03-01T02:59:59Z"});  // 11:59:59 in Korea
  auto youngSent = rows.Sent({.typeId = wedding, .deletedAt = "2025-03-01T03:00:01Z"});
  rows.Sent({.typeId = wedding, .deletedAt = "어제쯤"});  // unreadable: never taken for old
  auto liveSent = rows.Sent({.typeId = wedding});

  auto n = service.PurgeExpired();
  ASSERT_TRUE(n) << n.error().message;
  // Five: the old event, both its gifts (trashed and live), the gift trashed on 2024-12-31 under
  // the live event, and the sent row stamped 02:59:59Z.
  EXPECT_EQ(*n, 5);
  EXPECT_EQ(rows.Count("SELECT COUNT(*) FROM my_event WHERE id = ?", oldEvent), 0);
  EXPECT_EQ(rows.Count("SELECT COUNT(*) FROM my_event WHERE id IN (?, ?)", youngEvent, liveEvent),
            2);
  EXPECT_EQ(All("my_event"), 2);
  EXPECT_EQ(rows.Count("SELECT COUNT(*) FROM received WHERE id IN (?, ?)", youngGift, keptGift), 2);
  EXPECT_EQ(All("received"), 2);
  EXPECT_EQ(rows.Count("SELECT COUNT(*) FROM sent WHERE id IN (?, ?)", youngSent, liveSent), 2);
  // Three sent rows remain: the young one, the unreadable one and the live one.
  EXPECT_EQ(All("sent"), 3);
}

TEST_F(TrashAgeTest, SettingsThatAskForNothingKeepEverything) {
  rows.Sent({.typeId = wedding, .deletedAt = "2000-01-01T00:00:00+09:00"});
  // Missing, zero, negative, non-numeric, suffixed, space-led, fractional and empty values each
  // give 0 and delete nothing.
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("0"),
        std::optional<std::string>("-5"), std::optional<std::string>("abc"),
        std::optional<std::string>("30일"), std::optional<std::string>(" 30"),
        std::optional<std::string>("1.5"), std::optional<std::string>("")}) {
    SetDays(value);
    auto n = service.PurgeExpired();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0) << value.value_or("(missing)");
    EXPECT_EQ(All("sent"), 1);
  }
  // A leading plus sign is accepted, so seven days clears the row deleted in 2000.
  SetDays("+7");
  EXPECT_EQ(service.PurgeExpired().value_or(-1), 1);
}

TEST_F(TrashAgeTest, AFailedClearingChangesNothing) {
  SetDays("30");
  auto e = rows.Event({.typeId = wedding, .deletedAt = "2000-01-01T00:00:00+09:00"});
  rows.Received({.eventId = e, .deletedAt = "2000-01-01T00:00:00+09:00"});
  rows.Sent({.typeId = wedding, .deletedAt = "2000-01-01T00:00:00+09:00"});
  // The trigger aborts the last statement, and the rollback restores the gift and sent rows
  // deleted before it, so all three stay trashed.
  FailOn("DELETE", "my_event");
  EXPECT_FALSE(service.PurgeExpired());
  EXPECT_EQ(service.GetCount(), 3);
}

TEST_F(TrashTest, StartClearsOldEntriesAndSurvivesAFailure) {
  auto setDays = [&] {
    ASSERT_TRUE(db->With([](Conn& c) {
      return c.Exec(
          "INSERT INTO setting (key, value, updated_at) VALUES ('trash_days', '30', 'x')");
    }));
  };
  setDays();
  rows.Sent({.typeId = wedding, .deletedAt = "2000-01-01T00:00:00+09:00"});
  // Stamped at the real current time, because TrashModule wires the default clock.
  auto recent =
      rows.Sent({.typeId = wedding, .deletedAt = Rfc3339(std::chrono::system_clock::now())});
  {
    TrashModule module;
    // Init runs PurgeExpired, which clears the row from 2000 and keeps the recent one.
    ASSERT_TRUE(module.Init(context()));
  }
  EXPECT_EQ(All("sent"), 1);
  EXPECT_EQ(rows.Count("SELECT id FROM sent"), recent);

  rows.Sent({.typeId = wedding, .deletedAt = "2000-01-01T00:00:00+09:00"});
  FailOn("DELETE", "sent");
  TrashModule module;
  // Init ignores the failed purge and still succeeds; both sent rows remain.
  EXPECT_TRUE(module.Init(context()));
  EXPECT_EQ(All("sent"), 2);
}

}  // namespace
}  // namespace tandi::trash
