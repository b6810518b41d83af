/*
 * Tests the custom field service against the fixture ledger database, with the clock fixed at one
 * instant. The cases cover per-menu sort orders and exact menu matching, events published only on
 * success, the value upsert, values of two menus sharing a record id, batched lookups over tens of
 * thousands of ids, a transactional delete, a batch save that stops at the first failure, and the
 * JSON form of every binding.
 */
#include "modules/customfield/service.h"

#include <gtest/gtest.h>

#include "modules/customfield/module.h"
#include "tests/support/test_support.h"

namespace tandi::customfield {
namespace {

using nlohmann::json;

// A fixed instant makes createdAt predictable, so it can be compared with Rfc3339(kT1).
const TimePoint kT1 = LocalTime(2025, 3, 1, 14, 5, 9);

class CustomFieldTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    // Wires the service to the fixture's database and bus; the recorder checked below collects
    // what is published on that bus.
    svc.Wire(db, bus, FixedClock(kT1));
  }
  void Sql(const std::string& sql) {
    auto st = db->With([&](Conn& c) { return c.ExecScript(sql); });
    ASSERT_TRUE(st) << st.error().message;
  }
  int64_t Count(const std::string& sql) {
    auto n = db->With([&](Conn& c) { return c.QueryInt(sql); });
    EXPECT_TRUE(n) << n.error().message;
    // Returns -1 when the query fails or yields no value, so a failure cannot pass for a real
    // count.
    return n && n->has_value() ? **n : -1;
  }
  int64_t Field(const std::string& menu, const std::string& name, const std::string& type = "") {
    auto f = svc.CreateField(menu, name, type);
    EXPECT_TRUE(f) << f.error().message;
    // Returns 0 when creation fails; the EXPECT above has already reported it.
    return f ? f->id : 0;
  }
  void Save(int64_t field, int64_t record, const std::string& value) {
    auto st = svc.SaveValue(field, record, value);
    ASSERT_TRUE(st) << st.error().message;
  }

  Service svc;
};

TEST_F(CustomFieldTest, SortOrderCountsPerMenuAndListKeepsOneMenu) {
  Field("myevent", "식권");
  Field("myevent", "방명록 번호", "number");
  Field("myevent", "식권");  // names may repeat
  auto sentField = svc.CreateField("sent", "답례품", "checkbox");
  ASSERT_TRUE(sentField);
  // The first field of "sent" gets order 1 even after three "myevent" fields: the counter is kept
  // per menu.
  EXPECT_EQ(sentField->sortOrder, 1);
  EXPECT_EQ(sentField->fieldType, "checkbox");
  EXPECT_EQ(sentField->createdAt, Rfc3339(kT1));

  auto mine = svc.ListFields("myevent");
  ASSERT_TRUE(mine && *mine);
  ASSERT_EQ((*mine)->size(), 3u);
  std::vector<int64_t> orders;
  for (const auto& f : **mine) orders.push_back(f.sortOrder);
  EXPECT_EQ(orders, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ((**mine)[0].fieldType, "text");  // empty type becomes text
  EXPECT_EQ((**mine)[1].fieldType, "number");

  // Equal sort orders fall back to the id; the menu must match exactly.
  Sql("UPDATE custom_field SET sort_order = 1 WHERE target_menu = 'myevent'");
  std::vector<std::string> names;
  auto reordered = svc.ListFields("myevent");
  ASSERT_TRUE(reordered && *reordered);
  for (const auto& f : **reordered) names.push_back(f.fieldName);
  // With every sort_order equal to 1, the id decides, which here is creation order.
  EXPECT_EQ(names, (std::vector<std::string>{"식권", "방명록 번호", "식권"}));
  // The match is exact: a different case, a trailing space, an empty name or another menu all give
  // null.
  for (const char* menu : {"MYEVENT", "myevent ", "", "received"}) {
    auto none = svc.ListFields(menu);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value()) << menu;  // null, not []
  }
}

TEST_F(CustomFieldTest, CreateFieldPublishesOnlyOnSuccess) {
  auto f = svc.CreateField("sent", "메모2", "");
  ASSERT_TRUE(f);
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "customfield.created");
  EXPECT_EQ(events[0].source, "customfield");
  // The payload is the to_json form of the returned field, with the empty type already turned into
  // "text".
  EXPECT_EQ(events[0].payload, (json{{"id", f->id},
                                     {"targetMenu", "sent"},
                                     {"fieldName", "메모2"},
                                     {"fieldType", "text"},
                                     {"sortOrder", 1},
                                     {"createdAt", Rfc3339(kT1)}}));
  recorder->Clear();
  auto empty = svc.CreateField("sent", "", "text");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "항목 이름을 입력해주세요.");
  // The trigger aborts every insert with the text "disk full", which must appear after the "항목 추가
  // 실패: " prefix.
  Sql("CREATE TRIGGER no_room BEFORE INSERT ON custom_field BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); "
      "END");
  auto failed = svc.CreateField("sent", "x", "text");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "항목 추가 실패: disk full");
  // Neither the empty-name failure nor the aborted insert published anything.
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CustomFieldTest, SaveValueUpsertsAndAnnouncesEachSave) {
  int64_t f = Field("myevent", "식권");
  recorder->Clear();
  Save(f, 5, "2");
  Save(f, 5, "3");
  Save(f, 6, "");
  // Two saves of (f, 5) leave one row holding "3". An empty string is still stored as a value, so
  // there are two rows in all.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM custom_field_value"), 2);
  auto v5 = svc.GetValuesForRecord(5);
  ASSERT_TRUE(v5);
  EXPECT_EQ(*v5, (ValueMap{{f, "3"}}));
  EXPECT_EQ(*svc.GetValuesForRecord(6), (ValueMap{{f, ""}}));
  // Three events, one per save, including the save that overwrote a value.
  EXPECT_EQ(recorder->topics(), std::vector<std::string>(3, "customfield.value_changed"));
  EXPECT_EQ(recorder->events()[0].payload, (json{{"fieldId", f}, {"recordId", 5}}));
  EXPECT_EQ(recorder->events()[0].source, "customfield");

  recorder->Clear();
  auto missing = svc.SaveValue(999, 5, "x");
  ASSERT_FALSE(missing);
  // Field 999 does not exist: the foreign key error comes back unprefixed, nothing is published,
  // and record 5 keeps "3".
  EXPECT_EQ(missing.error().message, "FOREIGN KEY constraint failed");
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(*svc.GetValuesForRecord(5), (ValueMap{{f, "3"}}));
}

TEST_F(CustomFieldTest, ValuesOfTwoMenusShareARecordId) {
  int64_t received = Field("myevent", "식권");
  int64_t sent = Field("sent", "답례품");
  Save(received, 5, "2");
  Save(sent, 5, "true");
  Save(sent, 7, "false");

  // A lookup by record id alone returns the values of fields from both menus.
  EXPECT_EQ(*svc.GetValuesForRecord(5), (ValueMap{{received, "2"}, {sent, "true"}}));
  // A record without values gives an empty map, not an error.
  EXPECT_EQ(*svc.GetValuesForRecord(8), ValueMap{});

  // The duplicate 5 appears once in the result, and 9, which has no values, is absent.
  auto many = svc.GetValuesForRecords({5, 9, 7, 5});
  ASSERT_TRUE(many);
  EXPECT_EQ(*many, (std::map<int64_t, ValueMap>{{5, {{received, "2"}, {sent, "true"}}},
                                                {7, {{sent, "false"}}}}));
  auto none = svc.GetValuesForRecords({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(CustomFieldTest, GetValuesForRecordsHandlesThousandsOfIds) {
  int64_t f = Field("myevent", "식권");
  // Inserts values for records 1 to 40000 with a recursive CTE, each value being "v" followed by
  // its record id.
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO custom_field_value (field_id, record_id, val) SELECT " +
      std::to_string(f) + ", i, 'v' || i FROM n");
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 40000; ++i) ids.push_back(i);
  ids.push_back(-1);
  // The 40001 ids take 81 statements of at most 500 placeholders; -1 matches nothing and is absent
  // from the result.
  auto all = svc.GetValuesForRecords(ids);
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 40000u);
  EXPECT_EQ(all->at(1).at(f), "v1");
  EXPECT_EQ(all->at(40000).at(f), "v40000");
}

TEST_F(CustomFieldTest, DeleteFieldRemovesItsValuesEverywhere) {
  int64_t gone = Field("myevent", "식권");
  int64_t kept = Field("myevent", "방명록");
  Save(gone, 1, "a");
  Save(gone, 2, "b");
  Save(kept, 1, "c");
  recorder->Clear();
  ASSERT_TRUE(svc.DeleteField(gone));
  // Only the deleted field's values are gone; record 1 keeps the other field's value, and record
  // 2, which had nothing else, disappears from the batch result.
  EXPECT_EQ(*svc.GetValuesForRecord(1), (ValueMap{{kept, "c"}}));
  EXPECT_EQ(*svc.GetValuesForRecords({1, 2}), (std::map<int64_t, ValueMap>{{1, {{kept, "c"}}}}));
  auto fields = svc.ListFields("myevent");
  ASSERT_TRUE(fields && *fields);
  EXPECT_EQ((*fields)->size(), 1u);
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "customfield.deleted");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", gone}}));

  // A delete that fails keeps the field's values.
  Sql("CREATE TRIGGER keep BEFORE DELETE ON custom_field BEGIN SELECT RAISE(ABORT, 'kept'); END");
  recorder->Clear();
  auto st = svc.DeleteField(kept);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "항목 삭제 실패: kept");
  // The rollback brought back the value removed by the first statement.
  EXPECT_EQ(*svc.GetValuesForRecord(1), (ValueMap{{kept, "c"}}));
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CustomFieldTest, SaveValuesForRecordStopsAtTheFirstFailure) {
  int64_t a = Field("sent", "가");
  int64_t b = Field("sent", "나");
  recorder->Clear();
  ASSERT_TRUE(svc.SaveValuesForRecord(3, {{a, "1"}, {b, "2"}}));
  EXPECT_EQ(*svc.GetValuesForRecord(3), (ValueMap{{a, "1"}, {b, "2"}}));
  EXPECT_EQ(recorder->events().size(), 2u);
  // An empty map saves nothing and publishes nothing.
  ASSERT_TRUE(svc.SaveValuesForRecord(3, {}));
  EXPECT_EQ(recorder->events().size(), 2u);

  // The map is walked in key order here: a is saved, 999 fails, nothing after it runs.
  recorder->Clear();
  int64_t c = b + 1000;  // after 999 in key order, and not a field either way
  auto st = svc.SaveValuesForRecord(4, {{a, "x"}, {999, "y"}, {c, "z"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(*svc.GetValuesForRecord(4), (ValueMap{{a, "x"}}));
  // Only the save of a published an event before 999 failed.
  EXPECT_EQ(recorder->events().size(), 1u);
}

TEST_F(CustomFieldTest, EveryBindingAnswersJson) {
  CustomfieldModule module;
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  // Arguments go as a JSON array in parameter order; a call that fails yields null after the
  // EXPECT has reported it.
  auto call = [&](const std::string& method, json args) {
    auto r = table.Call("customfield.Service." + method, args);
    EXPECT_TRUE(r) << method << ": " << r.error().message;
    return r ? *r : json();
  };
  // A menu without fields answers null, matching ListFields' nullopt.
  EXPECT_EQ(call("ListFields", {"myevent"}), json(nullptr));
  json f = call("CreateField", {"myevent", "식권", ""});
  int64_t id = f["id"];
  EXPECT_EQ(f["fieldType"], "text");
  EXPECT_EQ(call("ListFields", {"myevent"}).size(), 1u);
  // Methods returning only a status answer null on success.
  EXPECT_EQ(call("SaveValue", {id, 5, "3"}), json(nullptr));
  // A ValueMap travels as a JSON object whose keys are field ids written as strings.
  EXPECT_EQ(call("SaveValuesForRecord", {9, json{{std::to_string(id), "4"}}}), json(nullptr));
  EXPECT_EQ(call("GetValuesForRecord", {5}), (json{{std::to_string(id), "3"}}));
  EXPECT_EQ(call("GetValuesForRecord", {6}), json::object());
  // Records 5 and 9 come back keyed by their ids as strings; 6 is left out because it has no
  // values.
  EXPECT_EQ(call("GetValuesForRecords", {json::array({5, 6, 9})}),
            (json{{"5", {{std::to_string(id), "3"}}}, {"9", {{std::to_string(id), "4"}}}}));
  EXPECT_EQ(call("GetValuesForRecords", {json::array()}), json::object());
  EXPECT_EQ(call("DeleteField", {id}), json(nullptr));
  EXPECT_EQ(call("GetValuesForRecord", {5}), json::object());

  // A key that is not a number is rejected with an argument error naming the second argument.
  auto badKey =
      table.Call("customfield.Service.SaveValuesForRecord", json::array({9, json{{"abc", "4"}}}));
  ASSERT_FALSE(badKey);
  EXPECT_EQ(badKey.error().message, "잘못된 인자입니다: 2번째 인자는 객체 값이어야 합니다.");
}

}  // namespace
}  // namespace tandi::customfield
