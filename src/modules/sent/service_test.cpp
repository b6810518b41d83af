/*
 * Tests the sent service against the fixture's database, bus and event recorder. SetUp seeds the
 * default event types and pins the service's clock to kT1; At rewires it with a different fixed
 * clock. The helpers wrap Create, List and raw SQL. Each test checks the stored rows, the JSON
 * shapes and the events published for creates, lists, searches, updates, soft deletes and module
 * bindings.
 */
#include "modules/sent/service.h"

#include <gtest/gtest.h>

#include <set>

#include "modules/eventtype/service.h"
#include "modules/sent/module.h"
#include "tests/support/test_support.h"

namespace tandi::sent {
namespace {

using nlohmann::json;

const TimePoint kT1 = LocalTime(2025, 3, 1, 14, 5, 9);
const TimePoint kT2 = LocalTime(2025, 3, 2, 8, 0, 0);

class SentTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    types.Wire(db, bus);
    ASSERT_TRUE(types.SeedDefaults());  // 결혼 = 1, 돌잔치 = 2, 장례식 = 3, ...
    At(kT1);
  }

  // Rewiring keeps the same db and bus and changes only the clock that later writes read.
  void At(TimePoint t) { svc.Wire(db, bus, FixedClock(t)); }

  void Sql(const std::string& sql) {
    auto st = db->With([&](Conn& c) { return c.ExecScript(sql); });
    ASSERT_TRUE(st) << st.error().message;
  }
  // A failed query is recorded as a test failure and returns nullopt.
  std::optional<std::string> Text(const std::string& sql) {
    auto v = db->With([&](Conn& c) { return c.QueryText(sql); });
    EXPECT_TRUE(v) << v.error().message;
    return v ? *v : std::nullopt;
  }
  // Every row gets amount 50000, the default payment method and attended true.
  int64_t Add(const std::string& name, int64_t type, const std::string& date,
              const std::string& phone = "", const std::string& notes = "",
              const std::string& relationship = "") {
    auto r = svc.Create(name, phone, relationship, type, date, 50000, "", true, "", notes);
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->id : 0;
  }
  // A null list flattens to an empty vector, so "no rows" compares equal to V{}.
  std::vector<std::string> Names(int64_t type, const std::string& search) {
    auto list = svc.List(type, search);
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> out;
    if (list && *list)
      for (const auto& r : **list) out.push_back(r.name);
    return out;
  }

  eventtype::Service types;
  Service svc;
};

TEST_F(SentTest, CreateFillsDefaultsAndPublishesTheStoredRecord) {
  auto r = svc.Create("김철수", "010.1234.5678", "", 1, "", 100000, "", false, "남편측", "메모");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->relationship, "지인");
  EXPECT_EQ(r->paymentMethod, "계좌이체");
  EXPECT_EQ(r->eventDate, "2025-03-01");
  // "010.1234.5678" is reduced to its digits.
  EXPECT_EQ(r->phoneClean, "01012345678");
  EXPECT_FALSE(r->attended);
  EXPECT_EQ(r->createdAt, Rfc3339(kT1));

  auto list = svc.List(0, "");
  ASSERT_TRUE(list && *list);
  // Once its two join-only keys are erased, the listed row must equal Create's return value.
  json listed = (**list)[0];
  EXPECT_EQ(listed["eventTypeName"], "결혼");
  EXPECT_EQ(listed["eventTypeIcon"], "💍");
  listed.erase("eventTypeName");
  listed.erase("eventTypeIcon");
  EXPECT_EQ(listed, json(*r));

  auto events = recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].topic, "sent.created");
  EXPECT_EQ(events[0].source, "sent");
  EXPECT_EQ(events[0].payload, json(*r));
  EXPECT_FALSE(events[0].payload.contains("eventTypeName"));
}

TEST_F(SentTest, CreateRefusalsPublishNothing) {
  auto noName = svc.Create("", "", "", 1, "", 0, "", true, "", "");
  ASSERT_FALSE(noName);
  EXPECT_EQ(noName.error().message, "상대방 이름을 입력해주세요.");
  // Type 999 was never seeded, so the insert fails on the foreign key and no row or event remains.
  auto noType = svc.Create("가", "", "", 999, "2025-01-01", 0, "", true, "", "");
  ASSERT_FALSE(noType);
  EXPECT_EQ(noType.error().message, "보낸 내역 추가 실패: FOREIGN KEY constraint failed");
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(Text("SELECT COUNT(*) FROM sent"), "0");
}

TEST_F(SentTest, ListFiltersByTypeAndOrdersByDateThenNewest) {
  Add("A", 1, "2025-05-01");
  Add("B", 2, "2025-06-01");
  Add("C", 1, "2025-05-01");
  Add("D", 3, "2024-01-01");
  int64_t gone = Add("E", 1, "2030-01-01");
  ASSERT_TRUE(svc.Delete(gone));

  using V = std::vector<std::string>;
  // E is excluded despite its 2030 date because it was deleted. B (06-01) comes first, then C and
  // A (both 05-01, C with the higher id), then D (2024).
  EXPECT_EQ(Names(0, ""), (V{"B", "C", "A", "D"}));
  EXPECT_EQ(Names(-1, ""), (V{"B", "C", "A", "D"}));
  EXPECT_EQ(Names(1, ""), (V{"C", "A"}));
  EXPECT_EQ(Names(3, ""), (V{"D"}));
  // Type 4 has no rows, so the result is null.
  auto none = svc.List(4, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());  // null, not []
}

TEST_F(SentTest, SearchMatchesNamePhoneRelationshipAndNotesOnly) {
  Add("Park", 1, "2025-01-01", "010-2222-3333");
  Add("노트", 1, "2025-01-02", "", "답례품 100% 받음");
  Add("관계", 1, "2025-01-03", "", "", "직장동료");
  Add("불참", 1, "2025-01-04");  // attended = true; flags are not searched
  Add("밑줄_이름", 2, "2025-01-05");

  using V = std::vector<std::string>;
  struct Case {
    std::string search;
    V names;
  };
  // "%" matches all five rows in date-descending order. "0%받" matches "100% 받음" because % spans
  // the space.
  for (const auto& c : std::vector<Case>{
           {"park", {"Park"}},   // case-insensitive for ASCII
           {"2222", {"Park"}},   // typed phone
           {"01022223333", {}},  // phone_clean is not searched
           {"답례", {"노트"}},   // notes
           {"동료", {"관계"}},   // relationship
           {"결혼", {}},         // the type's name is not searched
           {"true", {}},         // nor the attended flag
           {"%", {"밑줄_이름", "불참", "관계", "노트", "Park"}},
           {"밑줄_", {"밑줄_이름"}},
           {"0%받", {"노트"}},
       }) {
    EXPECT_EQ(Names(0, c.search), c.names) << "search [" << c.search << "]";
  }
  // The type filter and the search combine: the row of type 2 appears only when filtering on type
  // 2.
  EXPECT_EQ(Names(2, "이름"), (V{"밑줄_이름"}));
  EXPECT_EQ(Names(1, "이름"), V{});

  auto tooLong = svc.List(0, std::string(60000, 'a'));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message, "검색어가 너무 깁니다. 더 짧게 입력해주세요.");
}

TEST_F(SentTest, UpdateStoresEveryValueWithoutDefaults) {
  int64_t id = Add("가", 1, "2025-01-01", "010-1111-2222");
  int64_t other = Add("나", 1, "2025-01-02");
  At(kT2);
  recorder->Clear();
  // The empty strings are stored as given. "+82 (10) 9" is cleaned to "82109", false is stored as
  // 0, and updated_at moves to kT2 while created_at keeps kT1.
  ASSERT_TRUE(svc.Update(id, "", "+82 (10) 9", "", 2, "", -1, "", false, "s", "n"));
  EXPECT_EQ(
      Text("SELECT name || '|' || phone_clean || '|' || relationship || '|' || "
           "event_type_id || '|' || event_date || '|' || amount || '|' || payment_method "
           "|| '|' || attended || '|' || updated_at || '|' || created_at FROM sent WHERE id = " +
           std::to_string(id)),
      "|82109||2||-1||0|" + Rfc3339(kT2) + "|" + Rfc3339(kT1));
  EXPECT_EQ(Text("SELECT name FROM sent WHERE id = " + std::to_string(other)), "나");
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "sent.updated");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", id}, {"name", ""}, {"amount", -1}}));

  // An id with no row still returns success.
  ASSERT_TRUE(svc.Update(4242, "x", "", "", 1, "", 0, "", true, "", ""));  // unknown id: fine
  recorder->Clear();
  // A failed update publishes nothing.
  auto bad = svc.Update(id, "x", "", "", 999, "", 0, "", true, "", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "보낸 내역 수정 실패: FOREIGN KEY constraint failed");
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(SentTest, DeletedRowsLeaveTheListAndTheInUseCheckButKeepTheForeignKey) {
  int64_t id = Add("가", 3, "2025-01-01");
  // While a live row uses type 3, eventtype refuses the delete and reports a count of one.
  auto refused = types.Delete(3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "해당 종류로 등록된 타인 경조사 내역이 1건 있습니다.");

  At(kT2);
  recorder->Clear();
  ASSERT_TRUE(svc.Delete(id));
  EXPECT_EQ(Text("SELECT deleted_at FROM sent WHERE id = " + std::to_string(id)), Rfc3339(kT2));
  EXPECT_FALSE(svc.List(0, "")->has_value());
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].topic, "sent.deleted");
  EXPECT_EQ(recorder->events()[0].source, "sent");
  EXPECT_EQ(recorder->events()[0].payload, (json{{"id", id}}));

  // After the soft delete, the in-use count no longer sees the row, but the row still exists, so
  // the foreign key rejects the delete instead.
  auto blocked = types.Delete(3);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "경조사 종류 삭제 실패: FOREIGN KEY constraint failed");
  // Physically removing the row drops the last reference.
  Sql("DELETE FROM sent WHERE id = " + std::to_string(id));  // purged from the trash
  EXPECT_TRUE(types.Delete(3));
}

TEST_F(SentTest, HostileTextIsStoredVerbatimWithoutTouchingOtherRows) {
  int64_t bystander = Add("옆사람", 1, "2025-01-01", "010", "그대로");
  // The inputs are quote-bearing SQL-like strings, a 100 KiB string and a raw byte string.
  const std::vector<std::string> texts = {"x' OR '1'='1", "'); DELETE FROM sent; --",
                                          std::string(100 * 1024, 'y'), "\xc0\xaf\xff"};
  for (const auto& t : texts) {
    // Every text field, including the date, receives the same string, and the test checks it reads
    // back unchanged.
    auto r = svc.Create(t, t, t, 1, t, 7, t, true, t, t);
    ASSERT_TRUE(r) << r.error().message;
    auto list = svc.List(0, "");
    ASSERT_TRUE(list && *list);
    bool found = false;
    for (const auto& row : **list) {
      if (row.id != r->id) continue;
      found = true;
      EXPECT_EQ(row.name, t);
      EXPECT_EQ(row.eventDate, t);
      EXPECT_EQ(row.notes, t);
    }
    EXPECT_TRUE(found);
  }
  // The expected count is the four inserted rows plus the bystander, five in all.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM sent"), std::to_string(texts.size() + 1));
  EXPECT_EQ(Text("SELECT name || notes FROM sent WHERE id = " + std::to_string(bystander)),
            "옆사람그대로");
  // Only texts[1] contains "DELETE FROM", so only its row matches the search.
  EXPECT_EQ(Names(0, "DELETE FROM"), std::vector<std::string>{texts[1]});
}

TEST_F(SentTest, EveryBindingAnswersJson) {
  SentModule module;
  // Init wires the module's own service to the fixture's context and not to svc.
  ASSERT_TRUE(module.Init(context()));
  BindingTable table;
  module.Bind(table);
  auto call = [&](const std::string& method, json args) {
    auto r = table.Call("sent.Service." + method, args);
    EXPECT_TRUE(r) << method << ": " << r.error().message;
    return r ? *r : json();
  };
  EXPECT_EQ(call("List", {0, ""}), json(nullptr));
  json made =
      call("Create", {"김철수", "010-1234-5678", "", 1, "2025-05-05", 50000, "", true, "", ""});
  int64_t id = made["id"];
  EXPECT_EQ(made["paymentMethod"], "계좌이체");
  // Update answers null JSON. The amount 70000.0 is accepted for the int64 parameter and lists
  // back as 70000.
  EXPECT_EQ(call("Update",
                 {id, "김철수", "", "친구", 2, "2025-05-06", 70000.0, "현금", false, "", "메모"}),
            json(nullptr));
  json list = call("List", {2, "친구"});
  ASSERT_EQ(list.size(), 1u);
  std::set<std::string> keys;
  for (const auto& [k, v] : list[0].items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"id", "name", "phone", "phoneClean", "relationship",
                                         "eventTypeId", "eventTypeName", "eventTypeIcon",
                                         "eventDate", "amount", "paymentMethod", "attended",
                                         "memberSide", "notes", "createdAt", "updatedAt"}));
  EXPECT_EQ(list[0]["amount"], 70000);
  EXPECT_EQ(list[0]["attended"], false);
  EXPECT_EQ(call("Delete", {id}), json(nullptr));
  EXPECT_EQ(call("List", {0, ""}), json(nullptr));

  // One argument for List's two parameters fails with an argument-count error.
  auto missing = table.Call("sent.Service.List", json::array({0}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("인자 개수가 맞지 않습니다", 0), 0u);
}

}  // namespace
}  // namespace tandi::sent
