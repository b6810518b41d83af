/*
 * Stores and lists the user's own events and the gifts received at them in SQLite tables, and
 * converts both record types to JSON for callers and bus listeners. Each method runs its SQL
 * through Db::With, or Db::Transaction for DeleteEvent, binds user values as parameters and stamps
 * times from the wired clock. A bus event from source "myevent" is published only after the write
 * succeeds. The list methods turn an empty result into null through NullWhenEmpty. Wire must be
 * called before any other method, because db_ and bus_ start empty.
 */
#include "modules/myevent/service.h"

#include <limits>
#include <unordered_map>

#include "core/text/phone.h"
#include "core/text/search.h"

namespace tandi::myevent {

namespace {

// These match the column defaults in migration step 1, so rows written here and rows defaulted by
// the engine agree.
constexpr const char* kDefaultRelationship = "지인";
constexpr const char* kDefaultPayment = "현금";

// The order of these columns is the order ReadReceived reads by index; a NULL attendance is read
// back as the default attendance text.
constexpr const char* kReceivedColumns =
    "id, my_event_id, name, phone, phone_clean, relationship, amount, payment_method, "
    "COALESCE(attendance, '직접 참석'), is_thanked, member_side, notes, created_at, updated_at";

// Reads positions 0 to 13 of kReceivedColumns and leaves myEventTitle empty. isThanked is true
// only for a stored 1, so 2, -1 or the text 'yes' read as false.
ReceivedItem ReadReceived(const Stmt& s) {
  ReceivedItem r;
  r.id = s.Int(0);
  r.myEventId = s.Int(1);
  r.name = s.Text(2);
  r.phone = s.Text(3);
  r.phoneClean = s.Text(4);
  r.relationship = s.Text(5);
  r.amount = s.Int(6);
  r.paymentMethod = s.Text(7);
  r.attendance = s.Text(8);
  r.isThanked = s.Int(9) == 1;
  r.memberSide = s.Text(10);
  r.notes = s.Text(11);
  r.createdAt = s.Text(12);
  r.updatedAt = s.Text(13);
  return r;
}

// Adds without wrapping around: a sum beyond the 64-bit range stays at its limit, so that
// absurd amounts typed by mistake cannot turn a total negative or make the list fail.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  // The builtin returns true on overflow. Overflow needs both operands to have the same sign, so
  // b's sign picks the limit. For example, max + 1 stays at max.
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// An empty vector becomes nullopt, which callers receive as JSON null rather than [].
template <class T>
std::optional<std::vector<T>> NullWhenEmpty(std::vector<T> rows) {
  if (rows.empty()) return std::nullopt;
  return rows;
}

}  // namespace

// Because a zero total is left out, an event whose gifts cancel out (+30000 and -30000) serializes
// totalCount 2 but no totalAmount.
void to_json(nlohmann::json& j, const MyEvent& e) {
  j = nlohmann::json{{"id", e.id}, {"eventTypeId", e.eventTypeId}};
  if (!e.eventTypeName.empty()) j["eventTypeName"] = e.eventTypeName;
  if (!e.eventTypeIcon.empty()) j["eventTypeIcon"] = e.eventTypeIcon;
  j["title"] = e.title;
  j["eventDate"] = e.eventDate;
  j["location"] = e.location;
  j["targetName"] = e.targetName;
  j["memberSide"] = e.memberSide;
  j["notes"] = e.notes;
  if (e.totalCount != 0) j["totalCount"] = e.totalCount;
  if (e.totalAmount != 0) j["totalAmount"] = e.totalAmount;
  j["createdAt"] = e.createdAt;
  j["updatedAt"] = e.updatedAt;
}

// nlohmann finds both to_json overloads by argument-dependent lookup, which is what lets `json j =
// item` and json(item) compile.
void to_json(nlohmann::json& j, const ReceivedItem& r) {
  j = nlohmann::json{{"id", r.id}, {"myEventId", r.myEventId}};
  if (!r.myEventTitle.empty()) j["myEventTitle"] = r.myEventTitle;
  j["name"] = r.name;
  j["phone"] = r.phone;
  j["phoneClean"] = r.phoneClean;
  j["relationship"] = r.relationship;
  j["amount"] = r.amount;
  j["paymentMethod"] = r.paymentMethod;
  j["attendance"] = r.attendance;
  j["isThanked"] = r.isThanked;
  j["memberSide"] = r.memberSide;
  j["notes"] = r.notes;
  j["createdAt"] = r.createdAt;
  j["updatedAt"] = r.updatedAt;
}

// Later calls replace all three members, and the tests rely on this to move the fixed clock
// between steps.
void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  clock_ = std::move(clock);
}

// Both queries run inside one With call. eventTypeId is bound twice, once for `? <= 0` and once
// for the equality, so 0 or -3 lists every type and 5 lists only events of type 5.
Result<std::optional<std::vector<MyEvent>>> Service::ListEvents(int64_t eventTypeId) {
  auto rows = db_->With([&](Conn& c) -> Result<std::vector<MyEvent>> {
    auto events = c.Query(
        "SELECT e.id, e.event_type_id, t.name, t.icon, e.title, e.event_date, e.location, "
        "e.target_name, e.member_side, e.notes, e.created_at, e.updated_at "
        "FROM my_event e JOIN event_type t ON t.id = e.event_type_id "
        "WHERE e.deleted_at IS NULL AND (? <= 0 OR e.event_type_id = ?) "
        "ORDER BY e.event_date DESC, e.id DESC",
        [](const Stmt& s) {
          MyEvent e;
          e.id = s.Int(0);
          e.eventTypeId = s.Int(1);
          e.eventTypeName = s.Text(2);
          e.eventTypeIcon = s.Text(3);
          e.title = s.Text(4);
          e.eventDate = s.Text(5);
          e.location = s.Text(6);
          e.targetName = s.Text(7);
          e.memberSide = s.Text(8);
          e.notes = s.Text(9);
          e.createdAt = s.Text(10);
          e.updatedAt = s.Text(11);
          return e;
        },
        eventTypeId, eventTypeId);
    // Returning here passes a query error through unchanged and skips the totals query when there
    // is nothing to total.
    if (!events || events->empty()) return events;

    // The totals are summed here rather than with SUM(), which fails the whole query on
    // overflow; gifts in the trash count in neither figure.
    struct Total {
      int64_t count = 0;
      int64_t amount = 0;
    };
    std::unordered_map<int64_t, Total> totals;
    // The filter mirrors the first query's, plus the gift's own deleted_at, so totals are gathered
    // only for events that can be listed. The callback's return value is thrown away; the query is
    // used only for its per-row side effect.
    auto gifts = c.Query(
        "SELECT r.my_event_id, r.amount FROM received r "
        "JOIN my_event e ON e.id = r.my_event_id "
        "WHERE r.deleted_at IS NULL AND e.deleted_at IS NULL AND (? <= 0 OR e.event_type_id = ?)",
        [&](const Stmt& s) {
          // operator[] starts an event at {0, 0} on its first gift. Gifts of 50000 and -30000 give
          // count 2 and amount 20000.
          Total& t = totals[s.Int(0)];
          ++t.count;
          t.amount = SaturatingAdd(t.amount, s.Int(1));
          return 0;
        },
        eventTypeId, eventTypeId);
    // A failure of the totals query fails the whole list rather than returning events without
    // totals.
    if (!gifts) return std::unexpected(gifts.error());
    for (auto& e : *events) {
      // Events with no live gifts keep 0 and 0, which to_json then leaves out.
      if (auto it = totals.find(e.id); it != totals.end()) {
        e.totalCount = it->second.count;
        e.totalAmount = it->second.amount;
      }
    }
    return events;
  });
  if (!rows) return std::unexpected(rows.error());
  return NullWhenEmpty(std::move(*rows));
}

Result<MyEvent> Service::CreateEvent(int64_t eventTypeId, std::string title, std::string eventDate,
                                     std::string location, std::string targetName,
                                     std::string memberSide, std::string notes) {
  // Only the title is checked here; the type id is left for the database to refuse.
  if (title.empty()) return Fail("행사 제목을 입력해주세요.");
  // The clock is read once, so the default date and both timestamps come from the same instant.
  TimePoint at = clock_();
  if (eventDate.empty()) eventDate = LocalDate(at);
  std::string now = Rfc3339(at);

  auto created = db_->With([&](Conn& c) -> Result<MyEvent> {
    auto r = c.Exec(
        "INSERT INTO my_event (event_type_id, title, event_date, location, target_name, "
        "member_side, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        eventTypeId, title, eventDate, location, targetName, memberSide, notes, now, now);
    if (!r) return Wrap("행사 추가 실패: ", r.error());
    // The result is built from the inputs rather than read back, so type name, icon and totals
    // stay empty. The published payload therefore lacks them too.
    MyEvent e;
    e.id = c.LastInsertId();
    e.eventTypeId = eventTypeId;
    e.title = title;
    e.eventDate = eventDate;
    e.location = location;
    e.targetName = targetName;
    e.memberSide = memberSide;
    e.notes = notes;
    e.createdAt = now;
    e.updatedAt = now;
    return e;
  });
  // Returning here on failure means nothing is published.
  if (!created) return created;
  bus_->Publish("myevent", "myevent.created", *created);
  return created;
}

Status Service::UpdateEvent(int64_t id, int64_t eventTypeId, std::string title,
                            std::string eventDate, std::string location, std::string targetName,
                            std::string memberSide, std::string notes) {
  // Nothing is validated. An unknown id updates zero rows, yet the call still succeeds and
  // publishes.
  std::string now = Rfc3339(clock_());
  auto r = db_->With([&](Conn& c) {
    return c.Exec(
        "UPDATE my_event SET event_type_id = ?, title = ?, event_date = ?, location = ?, "
        "target_name = ?, member_side = ?, notes = ?, updated_at = ? WHERE id = ?",
        eventTypeId, title, eventDate, location, targetName, memberSide, notes, now, id);
  });
  if (!r) return Wrap("행사 수정 실패: ", r.error());
  // The payload carries only id and title, so listeners that need other fields must read the row
  // again.
  bus_->Publish("myevent", "myevent.updated", {{"id", id}, {"title", title}});
  return Ok();
}

Status Service::DeleteEvent(int64_t id) {
  std::string now = Rfc3339(clock_());
  // One transaction: an event never reaches the trash while its gifts stay live.
  Status st = db_->Transaction([&](Conn& c) -> Status {
    // There is no deleted_at IS NULL guard on the event, so deleting it again moves its time to
    // the new instant.
    auto r = c.Exec("UPDATE my_event SET deleted_at = ? WHERE id = ?", now, id);
    if (!r) return std::unexpected(r.error());
    // Gifts already in the trash keep their own, earlier time.
    r = c.Exec("UPDATE received SET deleted_at = ? WHERE my_event_id = ? AND deleted_at IS NULL",
               now, id);
    if (!r) return std::unexpected(r.error());
    return Ok();
  });
  // The bus event goes out only after the transaction has succeeded.
  if (!st) return Wrap("행사 삭제 실패: ", st.error());
  bus_->Publish("myevent", "myevent.deleted", {{"id", id}});
  return Ok();
}

Result<std::optional<std::vector<ReceivedItem>>> Service::ListReceived(int64_t myEventId,
                                                                       std::string search) {
  auto rows = db_->With([&](Conn& c) -> Result<std::vector<ReceivedItem>> {
    // Only constant text is concatenated; the event id and the search pattern are always bound as
    // parameters.
    std::string sql = std::string("SELECT ") + kReceivedColumns +
                      " FROM received WHERE my_event_id = ? AND deleted_at IS NULL";
    if (search.empty()) {
      // An empty search skips both the length check and the pattern.
      return c.Query(sql + " ORDER BY id DESC", ReadReceived, myEventId);
    }
    // The length check runs before the pattern is built, and its error, with its own message, is
    // returned unwrapped.
    if (auto ok = text::CheckSearchLength(c, search); !ok) return std::unexpected(ok.error());
    // The tests show that % and _ in the search keep their LIKE meaning, so "%" matches every row.
    std::string pattern = text::ContainsPattern(search);
    // The first `?` is parameter 1 and ?2 is reused across all five columns, so one bound pattern
    // serves every LIKE. phone_clean is not among the columns searched.
    return c.Query(sql +
                       " AND (name LIKE ?2 OR phone LIKE ?2 OR relationship LIKE ?2"
                       " OR notes LIKE ?2 OR attendance LIKE ?2) ORDER BY id DESC",
                   ReadReceived, myEventId, pattern);
  });
  if (!rows) return std::unexpected(rows.error());
  return NullWhenEmpty(std::move(*rows));
}

Result<ReceivedItem> Service::CreateReceived(int64_t myEventId, std::string name, std::string phone,
                                             std::string relationship, int64_t amount,
                                             std::string paymentMethod, std::string attendance,
                                             bool isThanked, std::string memberSide,
                                             std::string notes) {
  // Only the name is checked; an event id that does not exist is refused by the foreign key on
  // insert.
  if (name.empty()) return Fail("축의·부의자 이름을 입력해주세요.");
  ReceivedItem item;
  item.myEventId = myEventId;
  item.name = std::move(name);
  // phoneClean must be computed before phone is moved from. For example, "(02) 333" gives "02333".
  item.phoneClean = text::PhoneClean(phone);
  item.phone = std::move(phone);
  item.relationship = relationship.empty() ? kDefaultRelationship : std::move(relationship);
  item.amount = amount;
  item.paymentMethod = paymentMethod.empty() ? kDefaultPayment : std::move(paymentMethod);
  item.attendance = attendance.empty() ? kDefaultAttendance : std::move(attendance);
  item.isThanked = isThanked;
  item.memberSide = std::move(memberSide);
  item.notes = std::move(notes);
  // One clock read feeds both timestamps, so a new row's createdAt equals its updatedAt.
  item.createdAt = item.updatedAt = Rfc3339(clock_());

  // The item is complete before the insert, so the returned and published value equals what
  // ListReceived later reads back, apart from the id set below.
  auto id = db_->With([&](Conn& c) -> Result<int64_t> {
    auto r = c.Exec(
        "INSERT INTO received (my_event_id, name, phone, phone_clean, relationship, amount, "
        "payment_method, attendance, is_thanked, member_side, notes, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        item.myEventId, item.name, item.phone, item.phoneClean, item.relationship, item.amount,
        item.paymentMethod, item.attendance, item.isThanked, item.memberSide, item.notes,
        item.createdAt, item.updatedAt);
    if (!r) return Wrap("축의·부의금 내역 추가 실패: ", r.error());
    return c.LastInsertId();
  });
  // On failure the function returns before the id is set and before anything is published.
  if (!id) return std::unexpected(id.error());
  item.id = *id;
  // The payload is the full serialized item, without myEventTitle.
  bus_->Publish("myevent", "received.created", item);
  return item;
}

Status Service::UpdateReceived(int64_t id, std::string name, std::string phone,
                               std::string relationship, int64_t amount, std::string paymentMethod,
                               std::string attendance, bool isThanked, std::string memberSide,
                               std::string notes) {
  // Unlike CreateReceived, an empty relationship or payment method is stored as empty here, and an
  // empty name is accepted.
  if (attendance.empty()) attendance = kDefaultAttendance;
  // phone_clean is recomputed so it keeps following the typed phone.
  std::string phoneClean = text::PhoneClean(phone);
  std::string now = Rfc3339(clock_());
  auto r = db_->With([&](Conn& c) {
    return c.Exec(
        "UPDATE received SET name = ?, phone = ?, phone_clean = ?, relationship = ?, amount = ?, "
        "payment_method = ?, attendance = ?, is_thanked = ?, member_side = ?, notes = ?, "
        "updated_at = ? WHERE id = ?",
        name, phone, phoneClean, relationship, amount, paymentMethod, attendance, isThanked,
        memberSide, notes, now, id);
  });
  if (!r) return Wrap("축의·부의금 내역 수정 실패: ", r.error());
  // The payload carries only id, name and amount.
  bus_->Publish("myevent", "received.updated", {{"id", id}, {"name", name}, {"amount", amount}});
  return Ok();
}

Status Service::DeleteReceived(int64_t id) {
  std::string now = Rfc3339(clock_());
  // There is no deleted_at IS NULL guard, so deleting again moves the gift's time; the event row
  // is not touched.
  auto r = db_->With(
      [&](Conn& c) { return c.Exec("UPDATE received SET deleted_at = ? WHERE id = ?", now, id); });
  if (!r) return Wrap("받은 내역 삭제 실패: ", r.error());
  bus_->Publish("myevent", "received.deleted", {{"id", id}});
  return Ok();
}

Status Service::ToggleThanked(int64_t id) {
  std::string now = Rfc3339(clock_());
  // Because ReadReceived treats only 1 as true, any other stored value reads as false before the
  // toggle and as true after it.
  auto r = db_->With([&](Conn& c) {
    return c.Exec(
        "UPDATE received SET is_thanked = CASE WHEN is_thanked = 1 THEN 0 ELSE 1 END, "
        "updated_at = ? WHERE id = ?",
        now, id);
  });
  // Unlike the other writes, this error is returned without a message prefix.
  if (!r) return std::unexpected(r.error());
  // The payload does not say the new value; listeners must read the row to learn it.
  bus_->Publish("myevent", "received.updated", {{"id", id}, {"toggledThanked", true}});
  return Ok();
}

}  // namespace tandi::myevent
