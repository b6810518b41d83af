/*
 * Tests the event-type service on the database from testing::LedgerFixture, with a fixed clock so
 * timestamps can be compared exactly. The helpers run raw SQL, count rows, read the seeded flag,
 * list names, and create types with the default icon and colour. Each test builds its state
 * through these helpers or direct SQL, then checks both the stored rows and the events caught by
 * the fixture's recorder. The last test goes through EventtypeModule and its BindingTable to check
 * the JSON answer of every bound method.
 */
#include "modules/eventtype/service.h"

#include <gtest/gtest.h>

#include "modules/eventtype/module.h"
#include "tests/support/test_support.h"

namespace tandi::eventtype {
namespace {

using nlohmann::json;

class EventTypeTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    // Every timestamp the service writes equals Rfc3339 of this instant, until a test wires in
    // another clock.
    svc.Wire(db, bus, FixedClock(LocalTime(2025, 3, 1, 14, 5, 9)));
  }

  void Sql(const std::string& sql) {
    auto st = db->With([&](Conn& c) { return c.ExecScript(sql); });
    // An ASSERT inside a void helper only returns from the helper, so the calling test keeps
    // running after the failure is recorded.
    ASSERT_TRUE(st) << st.error().message;
  }
  int64_t Count(const std::string& sql) {
    auto n = db->With([&](Conn& c) { return c.QueryInt(sql); });
    EXPECT_TRUE(n) << n.error().message;
    // -1 marks a failed or empty query, a value no COUNT can return.
    return n && n->has_value() ? **n : -1;
  }
  std::optional<std::string> Flag() {
    auto v = db->With([](Conn& c) {
      return c.QueryText("SELECT value FROM setting WHERE key = 'eventtype_defaults_seeded'");
    });
    // A failed query and a missing row both read as nullopt.
    return v ? *v : std::nullopt;
  }
  std::vector<std::string> Names(bool includeHidden) {
    auto list = svc.List(includeHidden);
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> out;
    if (list)
      for (const auto& t : *list) out.push_back(t.name);
    return out;
  }
  // Passes an empty icon and colour so the service defaults apply; returns 0 when Create fails.
  int64_t Make(const std::string& name) {
    auto t = svc.Create(name, "", "");
    EXPECT_TRUE(t) << t.error().message;
    return t ? t->id : 0;
  }

  Service svc;
};

TEST_F(EventTypeTest, FreshDatabaseIsSeededWithTheSevenDefaultsOnce) {
  ASSERT_TRUE(svc.SeedDefaults());
  auto list = svc.List(false);
  ASSERT_TRUE(list);
  struct Want {
    const char* name;
    const char* icon;
    const char* color;
  };
  const Want want[] = {
      {"결혼", "💍", "#E86343"},      {"돌잔치", "👶", "#F59E0B"}, {"장례식", "🕯️", "#4B5563"},
      {"회갑/칠순", "🎂", "#EC4899"}, {"집들이", "🏠", "#10B981"}, {"개업", "🎊", "#8B5CF6"},
      {"기타", "💌", "#6B7280"},
  };
  ASSERT_EQ(list->size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const auto& t = (*list)[i];
    EXPECT_EQ(t.name, want[i].name);
    EXPECT_EQ(t.icon, want[i].icon);
    EXPECT_EQ(t.color, want[i].color);
    // Sort order follows the list position: 1 for 결혼 up to 7 for 기타.
    EXPECT_EQ(t.sortOrder, static_cast<int64_t>(i + 1));
    EXPECT_FALSE(t.isHidden);
    EXPECT_EQ(t.createdAt, Rfc3339(LocalTime(2025, 3, 1, 14, 5, 9)));
    EXPECT_EQ(t.updatedAt, t.createdAt);
  }
  // Compared as escapes, so both code points are checked however the literal above was typed.
  EXPECT_EQ((*list)[2].icon, "\U0001F56F\uFE0F");  // the candle keeps its variation selector
  EXPECT_EQ(Flag(), "true");
  // Seeding publishes no event.
  EXPECT_TRUE(recorder->events().empty());

  // The flag now reads "true", so this second call returns before it touches the table.
  ASSERT_TRUE(svc.SeedDefaults());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM event_type"), 7);
}

TEST_F(EventTypeTest, ExistingTypesWithoutTheFlagOnlyGetTheFlag) {
  // Only the name and timestamps are given; every other column takes its schema default.
  Sql("INSERT INTO event_type (name, created_at, updated_at) VALUES ('우리집 행사', 'x', 'x')");
  ASSERT_TRUE(svc.SeedDefaults());
  // None of the seven defaults is added beside the existing row.
  EXPECT_EQ(Names(true), std::vector<std::string>{"우리집 행사"});
  EXPECT_EQ(Flag(), "true");
}

TEST_F(EventTypeTest, DeletedOrRenamedDefaultsDoNotComeBack) {
  ASSERT_TRUE(svc.SeedDefaults());
  auto list = svc.List(true);
  ASSERT_TRUE(list);
  // back() is 기타, because List returns rows in sort order.
  ASSERT_TRUE(svc.Delete(list->back().id));  // 기타
  ASSERT_TRUE(svc.Update(list->front().id, "웨딩", "💍", "#E86343", false));
  // The flag stops seeding, so neither 기타 nor the renamed 결혼 comes back.
  ASSERT_TRUE(svc.SeedDefaults());
  EXPECT_EQ(Names(true),
            (std::vector<std::string>{"웨딩", "돌잔치", "장례식", "회갑/칠순", "집들이", "개업"}));
}

TEST_F(EventTypeTest, FailedSeedingLeavesNothingAndIsRetriedNextStart) {
  // The trigger aborts the third insert after 결혼 and 돌잔치 went in, so the zero count below proves
  // the rollback.
  Sql("CREATE TRIGGER no_funeral BEFORE INSERT ON event_type WHEN NEW.name = '장례식' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  auto st = svc.SeedDefaults();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "기본 경조사 탭 생성 실패(장례식): disk says no");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM event_type"), 0);
  // No flag is written after a failure, which is what lets the next call seed again.
  EXPECT_EQ(Flag(), std::nullopt);

  Sql("DROP TRIGGER no_funeral");
  ASSERT_TRUE(svc.SeedDefaults());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM event_type"), 7);
}

TEST_F(EventTypeTest, ListOrdersBySortOrderThenIdAndFiltersHidden) {
  int64_t a = Make("가");
  int64_t b = Make("나");
  int64_t c = Make("다");
  int64_t d = Make("라");
  // Equal sort orders fall back to the id.
  Sql("UPDATE event_type SET sort_order = 5 WHERE id IN (" + std::to_string(a) + "," +
      std::to_string(d) + ")");
  Sql("UPDATE event_type SET sort_order = 1 WHERE id = " + std::to_string(c));
  ASSERT_TRUE(svc.Update(b, "나", "🎉", "#E86343", true));

  // Sort orders are now c 1, b 2, a 5, d 5. Hidden b drops out, and a comes before d by id.
  EXPECT_EQ(Names(false), (std::vector<std::string>{"다", "가", "라"}));
  EXPECT_EQ(Names(true), (std::vector<std::string>{"다", "나", "가", "라"}));
  auto all = svc.List(true);
  ASSERT_TRUE(all);
  EXPECT_TRUE((*all)[1].isHidden);
}

TEST_F(EventTypeTest, CreateFillsDefaultsAndAppendsAfterHiddenTypes) {
  int64_t hidden = Make("숨김");
  // This hidden type holds the highest sort order, and it still decides the next position.
  Sql("UPDATE event_type SET sort_order = 9, is_hidden = 1 WHERE id = " + std::to_string(hidden));

  auto t = svc.Create("모임", "", "");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->icon, "🎉");
  EXPECT_EQ(t->color, "#E86343");
  // 9 + 1, because the maximum includes hidden rows.
  EXPECT_EQ(t->sortOrder, 10);
  EXPECT_FALSE(t->isHidden);

  auto kept = svc.Create("  ", "🍀", "#000000");  // blanks are a name; nothing is trimmed
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "  ");
  EXPECT_EQ(kept->icon, "🍀");

  auto events = recorder->events();
  // One event per Create: 숨김 from Make, then 모임, then the blank name, so events[1] is 모임. The raw
  // SQL update publishes nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].topic, "eventtype.created");
  EXPECT_EQ(events[1].source, "eventtype");
  // The payload is the returned EventType passed through to_json.
  EXPECT_EQ(events[1].payload, json(*t));
  EXPECT_EQ(svc.List(true)->back().name, "  ");
}

TEST_F(EventTypeTest, CreateRefusalsPublishNothing) {
  int64_t hidden = Make("숨김");
  // Hiding 숨김 shows that the UNIQUE name check does not look at is_hidden.
  ASSERT_TRUE(svc.Update(hidden, "숨김", "🎉", "#E86343", true));
  Make("결혼");
  // Clears the setup events, so only events from the refusals could show up below.
  recorder->Clear();

  struct Case {
    std::string name;
    std::string prefix;
  };
  for (const auto& c : std::vector<Case>{{"", "경조사 종류 이름을 입력해주세요."},
                                         {"결혼", "경조사 종류 추가 실패: "},
                                         {"숨김", "경조사 종류 추가 실패: "}}) {
    auto t = svc.Create(c.name, "", "");
    ASSERT_FALSE(t) << c.name;
    // rfind from position 0 checks for a prefix.
    EXPECT_EQ(t.error().message.rfind(c.prefix, 0), 0u) << t.error().message;
    if (!c.name.empty()) {
      // The duplicate cases carry the database's UNIQUE message after the prefix.
      EXPECT_NE(t.error().message.find("UNIQUE"), std::string::npos);
    }
  }
  EXPECT_TRUE(recorder->events().empty());
  // Only 숨김 and 결혼 exist.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM event_type"), 2);
}

TEST_F(EventTypeTest, UpdateStoresValuesUncheckedAndReportsConflicts) {
  int64_t a = Make("가");
  Make("나");
  // Wiring a new clock makes updatedAt differ from createdAt.
  svc.Wire(db, bus, FixedClock(LocalTime(2025, 4, 2, 9, 0, 0)));
  recorder->Clear();

  ASSERT_TRUE(svc.Update(a, "가족", "", "", true));
  auto all = svc.List(true);
  ASSERT_TRUE(all);
  const auto& t = all->front();
  EXPECT_EQ(t.name, "가족");
  EXPECT_EQ(t.icon, "");  // stored unchanged, no default on update
  EXPECT_EQ(t.color, "");
  EXPECT_TRUE(t.isHidden);
  EXPECT_EQ(t.updatedAt, Rfc3339(LocalTime(2025, 4, 2, 9, 0, 0)));
  EXPECT_NE(t.createdAt, t.updatedAt);

  // This call still publishes, which gives the two events counted below.
  ASSERT_TRUE(svc.Update(999, "없음", "", "", false));  // unknown id: no error
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].topic, "eventtype.updated");
  EXPECT_EQ(events[0].payload, (json{{"id", a}, {"name", "가족"}, {"isHidden", true}}));

  recorder->Clear();
  // 나 already exists, so the UNIQUE column fails the rename and the old name stays.
  auto dup = svc.Update(a, "나", "", "", false);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message.rfind("경조사 종류 수정 실패: ", 0), 0u);
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(svc.List(true)->front().name, "가족");
}

TEST_F(EventTypeTest, ReorderNumbersTheListedTypesInOneTransaction) {
  int64_t a = Make("가");  // sort 1
  int64_t b = Make("나");  // sort 2
  int64_t c = Make("다");  // sort 3
  int64_t d = Make("라");  // sort 4, not listed: keeps 4
  recorder->Clear();

  // 777 matches no row but still takes position 2.
  ASSERT_TRUE(svc.Reorder({c, 777, a}));
  auto list = svc.List(true);
  ASSERT_TRUE(list);
  std::map<int64_t, int64_t> order;
  for (const auto& t : *list) order[t.id] = t.sortOrder;
  EXPECT_EQ(order[c], 1);
  EXPECT_EQ(order[a], 3);  // position 2 (the unknown id) changed nothing
  EXPECT_EQ(order[b], 2);
  EXPECT_EQ(order[d], 4);
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "eventtype.reordered");
  EXPECT_EQ(events[0].payload,
            json::parse("[" + std::to_string(c) + ",777," + std::to_string(a) + "]"));

  recorder->Clear();
  // An empty list changes nothing, yet it still publishes an empty array.
  ASSERT_TRUE(svc.Reorder({}));
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].payload, json::array());

  // A failure part-way undoes the earlier positions and publishes nothing.
  Sql("CREATE TRIGGER stuck BEFORE UPDATE OF sort_order ON event_type WHEN OLD.name = '라' "
      "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  recorder->Clear();
  // b is set to 1 first, then d's update aborts; b still being 2 afterwards shows the rollback.
  auto st = svc.Reorder({b, d});
  ASSERT_FALSE(st);
  // Reorder passes the database error on without a prefix.
  EXPECT_EQ(st.error().message, "locked");
  EXPECT_EQ(Count("SELECT sort_order FROM event_type WHERE id = " + std::to_string(b)), 2);
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(EventTypeTest, DeleteIsRefusedWhileRowsUseTheType) {
  struct Case {
    const char* what;
    // How many live and trashed own events and sent rows to attach to the new type.
    int liveEvents, trashedEvents, liveSent, trashedSent;
    std::string message;  // empty: deleted
  };
  // "own event and sent rows" reports only the own-event count, because Delete checks own events
  // first. "three own events" reports 3, not 4, because trashed rows are not counted.
  const std::vector<Case> cases = {
      {"unused", 0, 0, 0, 0, ""},
      {"own event and sent rows", 1, 0, 2, 0,
       "해당 탭에 등록된 나의 경조사 행사가 1건 있습니다. 삭제하려면 행사를 먼저 삭제하거나 "
       "변경해주세요."},
      {"three own events", 3, 1, 0, 0,
       "해당 탭에 등록된 나의 경조사 행사가 3건 있습니다. 삭제하려면 행사를 먼저 삭제하거나 "
       "변경해주세요."},
      {"sent rows only", 0, 0, 2, 1, "해당 종류로 등록된 타인 경조사 내역이 2건 있습니다."},
      {"trashed own event only", 0, 1, 0, 0,
       "경조사 종류 삭제 실패: FOREIGN KEY constraint failed"},
      {"trashed sent row only", 0, 0, 0, 1, "경조사 종류 삭제 실패: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new type for each case, named after the case, so cases never share rows.
    int64_t id = Make(c.what);
    std::string type = std::to_string(id);
    auto addEvents = [&](int n, const char* deleted) {
      for (int i = 0; i < n; ++i)
        Sql("INSERT INTO my_event (event_type_id, title, event_date, created_at, updated_at, "
            "deleted_at) VALUES (" +
            type + ", 't', '2025-01-01', 'x', 'x', " + deleted + ")");
    };
    auto addSent = [&](int n, const char* deleted) {
      for (int i = 0; i < n; ++i)
        Sql("INSERT INTO sent (name, event_type_id, event_date, created_at, updated_at, "
            "deleted_at) VALUES ('n', " +
            type + ", '2025-01-01', 'x', 'x', " + deleted + ")");
    };
    addEvents(c.liveEvents, "NULL");
    // A non-NULL deleted_at marks a row as trashed: Delete's counts skip it, but the foreign key
    // still holds it.
    addEvents(c.trashedEvents, "'2025-01-02T00:00:00+09:00'");
    addSent(c.liveSent, "NULL");
    addSent(c.trashedSent, "'2025-01-02T00:00:00+09:00'");
    recorder->Clear();

    auto st = svc.Delete(id);
    if (c.message.empty()) {
      ASSERT_TRUE(st) << st.error().message;
      EXPECT_EQ(Count("SELECT COUNT(*) FROM event_type WHERE id = " + type), 0);
      ASSERT_EQ(recorder->events().size(), 1u);
      EXPECT_EQ(recorder->events()[0].topic, "eventtype.deleted");
      EXPECT_EQ(recorder->events()[0].source, "eventtype");
      EXPECT_EQ(recorder->events()[0].payload, (json{{"id", id}}));
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, c.message);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM event_type WHERE id = " + type), 1);
      EXPECT_TRUE(recorder->events().empty());
    }
  }
}

TEST_F(EventTypeTest, EveryBindingAnswersJson) {
  EventtypeModule module;
  // Init wires the service from the fixture's context and seeds the seven defaults.
  ASSERT_TRUE(module.Init(context()));  // seeds
  BindingTable table;
  module.Bind(table);

  // Arguments go as a JSON array in parameter order; a failed call yields null JSON.
  auto call = [&](const std::string& method, json args) {
    auto r = table.Call("eventtype.Service." + method, args);
    EXPECT_TRUE(r) << method << ": " << r.error().message;
    return r ? *r : json();
  };
  json shown = call("List", {false});
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0]["name"], "결혼");
  EXPECT_EQ(shown[0]["icon"], "💍");
  std::set<std::string> keys;
  for (const auto& [k, v] : shown[0].items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"id", "name", "icon", "color", "sortOrder", "isHidden",
                                         "createdAt", "updatedAt"}));

  json made = call("Create", {"동창회", "", ""});
  // There are seven seeded types, so the new one gets 8.
  EXPECT_EQ(made["sortOrder"], 8);
  EXPECT_EQ(made["isHidden"], false);
  int64_t id = made["id"];
  // Methods that return Status answer JSON null on success.
  EXPECT_EQ(call("Update", {id, "동창회", "🎓", "#E86343", true}), json(nullptr));
  EXPECT_EQ(call("List", {false}).size(), 7u);
  EXPECT_EQ(call("List", {true}).size(), 8u);
  // The new type is numbered 1, so it now leads the full list.
  EXPECT_EQ(call("Reorder", {json::array({id, 1})}), json(nullptr));
  EXPECT_EQ(call("List", {true})[0]["id"], id);
  EXPECT_EQ(call("Delete", {id}), json(nullptr));

  auto bad = table.Call("eventtype.Service.List", json::array({"yes"}));
  ASSERT_FALSE(bad);
  // The binding refuses an argument of the wrong type, and its message names the argument's
  // position.
  EXPECT_EQ(bad.error().message, "잘못된 인자입니다: 1번째 인자는 true/false 값이어야 합니다.");
  auto refused = table.Call("eventtype.Service.Create", json::array({"", "", ""}));
  ASSERT_FALSE(refused);
  // A refusal from the service reaches the caller with its own message unchanged.
  EXPECT_EQ(refused.error().message, "경조사 종류 이름을 입력해주세요.");
}

}  // namespace
}  // namespace tandi::eventtype
