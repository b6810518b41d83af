/*
 * Implements the ledger of gifts given. Each write reads the injected clock once, runs one
 * statement inside db_->With, and publishes a bus event only after that statement succeeds. List
 * joins event_type for the type's name and icon and skips soft-deleted rows. Create fills in
 * defaults and returns the stored record with its new id, Update overwrites every column, and
 * Delete only stamps deleted_at. Wire must come before any other call.
 */
#include "modules/sent/service.h"

#include "core/text/phone.h"
#include "core/text/search.h"

namespace tandi::sent {

namespace {

constexpr const char* kDefaultRelationship = "지인";
constexpr const char* kDefaultPayment = "계좌이체";

// Column positions follow List's SELECT, where 6 and 7 are t.name and t.icon. Any attended value
// other than 1 reads as false.
SentItem ReadSent(const Stmt& s) {
  SentItem r;
  r.id = s.Int(0);
  r.name = s.Text(1);
  r.phone = s.Text(2);
  r.phoneClean = s.Text(3);
  r.relationship = s.Text(4);
  r.eventTypeId = s.Int(5);
  r.eventTypeName = s.Text(6);
  r.eventTypeIcon = s.Text(7);
  r.eventDate = s.Text(8);
  r.amount = s.Int(9);
  r.paymentMethod = s.Text(10);
  r.attended = s.Int(11) == 1;
  r.memberSide = s.Text(12);
  r.notes = s.Text(13);
  r.createdAt = s.Text(14);
  r.updatedAt = s.Text(15);
  return r;
}

}  // namespace

// Leaving out the two empty join fields makes a record from Create, which never fills them,
// serialize exactly like a List row with those two keys erased.
void to_json(nlohmann::json& j, const SentItem& s) {
  j = nlohmann::json{{"id", s.id},
                     {"name", s.name},
                     {"phone", s.phone},
                     {"phoneClean", s.phoneClean},
                     {"relationship", s.relationship},
                     {"eventTypeId", s.eventTypeId}};
  if (!s.eventTypeName.empty()) j["eventTypeName"] = s.eventTypeName;
  if (!s.eventTypeIcon.empty()) j["eventTypeIcon"] = s.eventTypeIcon;
  j["eventDate"] = s.eventDate;
  j["amount"] = s.amount;
  j["paymentMethod"] = s.paymentMethod;
  j["attended"] = s.attended;
  j["memberSide"] = s.memberSide;
  j["notes"] = s.notes;
  j["createdAt"] = s.createdAt;
  j["updatedAt"] = s.updatedAt;
}

// Calling this again replaces all three members; tests use it to swap in a FixedClock.
void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  clock_ = std::move(clock);
}

Result<std::optional<std::vector<SentItem>>> Service::List(int64_t eventTypeId,
                                                           std::string search) {
  // The lambda's error, whether from the length check or a query, becomes List's error.
  auto rows = db_->With([&](Conn& c) -> Result<std::vector<SentItem>> {
    std::string sql =
        "SELECT s.id, s.name, s.phone, s.phone_clean, s.relationship, s.event_type_id, t.name, "
        "t.icon, s.event_date, s.amount, s.payment_method, s.attended, s.member_side, s.notes, "
        "s.created_at, s.updated_at "
        "FROM sent s JOIN event_type t ON t.id = s.event_type_id "
        "WHERE s.deleted_at IS NULL AND (?1 <= 0 OR s.event_type_id = ?1)";
    // When two rows share a date, the id DESC tiebreak lists the later-inserted row first.
    constexpr const char* kOrder = " ORDER BY s.event_date DESC, s.id DESC";
    // An empty search skips both the length check and the LIKE clause and binds only ?1.
    if (search.empty()) return c.Query(sql + kOrder, ReadSent, eventTypeId);
    if (auto ok = text::CheckSearchLength(c, search); !ok) return std::unexpected(ok.error());
    // All four columns are tested against the same ?2 pattern built by ContainsPattern.
    // phone_clean and the type's name are not searched.
    return c.Query(sql +
                       " AND (s.name LIKE ?2 OR s.phone LIKE ?2 OR s.relationship LIKE ?2"
                       " OR s.notes LIKE ?2)" +
                       kOrder,
                   ReadSent, eventTypeId, text::ContainsPattern(search));
  });
  if (!rows) return std::unexpected(rows.error());
  // An empty result becomes nullopt, so JSON callers receive null rather than [].
  if (rows->empty()) return std::nullopt;
  return std::move(*rows);
}

Result<SentItem> Service::Create(std::string name, std::string phone, std::string relationship,
                                 int64_t eventTypeId, std::string eventDate, int64_t amount,
                                 std::string paymentMethod, bool attended, std::string memberSide,
                                 std::string notes) {
  // Only the name is required; every other field is either defaulted or stored as given.
  if (name.empty()) return Fail("상대방 이름을 입력해주세요.");
  // A single clock read supplies createdAt, updatedAt and the default date, so all three agree.
  TimePoint at = clock_();
  SentItem item;
  item.name = std::move(name);
  // The cleaned phone must be computed before phone is moved into the item; otherwise it would be
  // derived from a moved-from string.
  item.phoneClean = text::PhoneClean(phone);
  item.phone = std::move(phone);
  item.relationship = relationship.empty() ? kDefaultRelationship : std::move(relationship);
  item.eventTypeId = eventTypeId;
  // For example, the clock at 2025-03-01 14:05:09 gives "2025-03-01".
  item.eventDate = eventDate.empty() ? LocalDate(at) : std::move(eventDate);
  item.amount = amount;
  item.paymentMethod = paymentMethod.empty() ? kDefaultPayment : std::move(paymentMethod);
  item.attended = attended;
  item.memberSide = std::move(memberSide);
  item.notes = std::move(notes);
  item.createdAt = item.updatedAt = Rfc3339(at);

  auto id = db_->With([&](Conn& c) -> Result<int64_t> {
    auto r = c.Exec(
        "INSERT INTO sent (name, phone, phone_clean, relationship, event_type_id, event_date, "
        "amount, payment_method, attended, member_side, notes, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        item.name, item.phone, item.phoneClean, item.relationship, item.eventTypeId, item.eventDate,
        item.amount, item.paymentMethod, item.attended, item.memberSide, item.notes, item.createdAt,
        item.updatedAt);
    if (!r) return Wrap("보낸 내역 추가 실패: ", r.error());
    // The id is read on the same connection, inside the same With call, as the insert.
    return c.LastInsertId();
  });
  if (!id) return std::unexpected(id.error());
  item.id = *id;
  // The payload is the full item with its new id. The join-only fields are still empty, so they
  // are left out.
  bus_->Publish("sent", "sent.created", item);
  return item;
}

Status Service::Update(int64_t id, std::string name, std::string phone, std::string relationship,
                       int64_t eventTypeId, std::string eventDate, int64_t amount,
                       std::string paymentMethod, bool attended, std::string memberSide,
                       std::string notes) {
  // For example, "+82 (10) 9" becomes "82109".
  std::string phoneClean = text::PhoneClean(phone);
  std::string now = Rfc3339(clock_());
  // The WHERE clause matches on id alone, so an id with no row still returns Ok and still
  // publishes.
  auto r = db_->With([&](Conn& c) {
    return c.Exec(
        "UPDATE sent SET name = ?, phone = ?, phone_clean = ?, relationship = ?, "
        "event_type_id = ?, event_date = ?, amount = ?, payment_method = ?, attended = ?, "
        "member_side = ?, notes = ?, updated_at = ? WHERE id = ?",
        name, phone, phoneClean, relationship, eventTypeId, eventDate, amount, paymentMethod,
        attended, memberSide, notes, now, id);
  });
  if (!r) return Wrap("보낸 내역 수정 실패: ", r.error());
  // The event carries only id, name and amount, not the whole record.
  bus_->Publish("sent", "sent.updated", {{"id", id}, {"name", name}, {"amount", amount}});
  return Ok();
}

Status Service::Delete(int64_t id) {
  std::string now = Rfc3339(clock_());
  // The row stays in the table, so its event_type reference still holds. Calling Delete again
  // overwrites deleted_at.
  auto r = db_->With(
      [&](Conn& c) { return c.Exec("UPDATE sent SET deleted_at = ? WHERE id = ?", now, id); });
  if (!r) return Wrap("보낸 내역 삭제 실패: ", r.error());
  bus_->Publish("sent", "sent.deleted", {{"id", id}});
  return Ok();
}

}  // namespace tandi::sent
