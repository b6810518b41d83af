/*
 * Keeps user-defined fields for each menu and their text values for each record in the shared
 * database, and announces changes on the bus under the source "customfield". Fields are read and
 * appended one menu at a time. Values are upserted one at a time and read either for one record or
 * for many records through batched IN lookups. Wire must run before any other call, because every
 * method dereferences the database and bus it stores. Each event is published only after its write
 * has succeeded.
 */
#include "modules/customfield/service.h"

#include <algorithm>

namespace tandi::customfield {

namespace {

// Ids per lookup statement, well below the engine's limit on placeholders, so a page listing
// many thousands of rows still gets its values.
constexpr size_t kIdsPerQuery = 500;

}  // namespace

// Uses camelCase keys; CreateField publishes exactly this form as its event payload.
void to_json(nlohmann::json& j, const CustomField& f) {
  j = nlohmann::json{{"id", f.id},
                     {"targetMenu", f.targetMenu},
                     {"fieldName", f.fieldName},
                     {"fieldType", f.fieldType},
                     {"sortOrder", f.sortOrder},
                     {"createdAt", f.createdAt}};
}

void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  clock_ = std::move(clock);
}

// Columns map by position into CustomField. An empty result becomes nullopt rather than an empty
// vector, so a menu without fields reads as null.
Result<std::optional<std::vector<CustomField>>> Service::ListFields(std::string targetMenu) {
  auto rows = db_->With([&](Conn& c) {
    return c.Query(
        "SELECT id, target_menu, field_name, field_type, sort_order, created_at FROM custom_field "
        "WHERE target_menu = ? ORDER BY sort_order ASC, id ASC",
        [](const Stmt& s) {
          return CustomField{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4), s.Text(5)};
        },
        targetMenu);
  });
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  return std::move(*rows);
}

Result<CustomField> Service::CreateField(std::string targetMenu, std::string fieldName,
                                         std::string fieldType) {
  // Rejected before the database is touched, so nothing is published.
  if (fieldName.empty()) return Fail("항목 이름을 입력해주세요.");
  if (fieldType.empty()) fieldType = "text";
  std::string now = Rfc3339(clock_());

  auto created = db_->With([&](Conn& c) -> Result<CustomField> {
    // COALESCE turns a menu with no fields into 0, so its first field gets order 1. If the query
    // fails or yields no value, the order also falls back to 1. Example: with orders 1 and 2 in
    // "myevent" the next field gets 3, whatever other menus hold.
    auto maxOrder = c.QueryInt(
        "SELECT COALESCE(MAX(sort_order), 0) FROM custom_field WHERE target_menu = ?", targetMenu);
    int64_t order = (maxOrder && maxOrder->has_value()) ? **maxOrder + 1 : 1;
    auto r = c.Exec(
        "INSERT INTO custom_field (target_menu, field_name, field_type, sort_order, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        targetMenu, fieldName, fieldType, order, now);
    if (!r) return Wrap("항목 추가 실패: ", r.error());
    // createdAt is the same text that was stored, read once from the clock before the insert.
    return CustomField{c.LastInsertId(), targetMenu, fieldName, fieldType, order, now};
  });
  if (!created) return created;
  bus_->Publish("customfield", "customfield.created", *created);
  return created;
}

Status Service::DeleteField(int64_t id) {
  // One transaction, so that a failed delete keeps the field's values. The foreign key's
  // cascade would remove them too; deleting them first does not depend on it.
  Status st = db_->Transaction([&](Conn& c) -> Status {
    // Values are deleted first; if the field delete then fails, the transaction restores them.
    auto r = c.Exec("DELETE FROM custom_field_value WHERE field_id = ?", id);
    if (!r) return std::unexpected(r.error());
    r = c.Exec("DELETE FROM custom_field WHERE id = ?", id);
    if (!r) return std::unexpected(r.error());
    return Ok();
  });
  if (!st) return Wrap("항목 삭제 실패: ", st.error());
  // The payload carries only the id, since the row no longer exists.
  bus_->Publish("customfield", "customfield.deleted", {{"id", id}});
  return Ok();
}

Result<ValueMap> Service::GetValuesForRecord(int64_t recordId) {
  auto rows = db_->With([&](Conn& c) {
    return c.Query(
        "SELECT field_id, val FROM custom_field_value WHERE record_id = ?",
        [](const Stmt& s) {
          return std::pair{s.Int(0), s.Text(1)};
        },
        recordId);
  });
  if (!rows) return std::unexpected(rows.error());
  // The upsert key makes field_id unique per record, so no pair collapses when the map is built.
  // No rows gives an empty map.
  return ValueMap(rows->begin(), rows->end());
}

Result<std::map<int64_t, ValueMap>> Service::GetValuesForRecords(std::vector<int64_t> recordIds) {
  std::map<int64_t, ValueMap> out;
  if (recordIds.empty()) return out;

  auto st = db_->With([&](Conn& c) -> Status {
    // Handles ids in slices of kIdsPerQuery. Example: 40001 ids give 81 statements; the last runs
    // with begin 40000 and end 40001, so it has a single placeholder.
    for (size_t begin = 0; begin < recordIds.size(); begin += kIdsPerQuery) {
      size_t end = std::min(recordIds.size(), begin + kIdsPerQuery);
      // One placeholder per id: the ids never become part of the statement text.
      std::string sql =
          "SELECT record_id, field_id, val FROM custom_field_value WHERE record_id IN (?";
      for (size_t i = begin + 1; i < end; ++i) sql += ", ?";
      sql += ")";
      auto stmt = c.Prepare(sql);
      if (!stmt) return std::unexpected(stmt.error());
      for (size_t i = begin; i < end; ++i) {
        // Placeholders are numbered from 1 within each statement, hence i - begin + 1.
        if (auto b = stmt->Bind(static_cast<int>(i - begin + 1), recordIds[i]); !b) return b;
      }
      for (;;) {
        auto more = stmt->Step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Rows merge into out as they arrive. IN matches an id repeated in the input only once,
        // and ids with no values never get an entry.
        out[stmt->Int(0)][stmt->Int(1)] = stmt->Text(2);
      }
    }
    return Ok();
  });
  // A failing slice discards the whole result, including slices already read.
  if (!st) return std::unexpected(st.error());
  return out;
}

Status Service::SaveValue(int64_t fieldId, int64_t recordId, std::string value) {
  auto r = db_->With([&](Conn& c) {
    // The conflict clause depends on a unique key over (field_id, record_id): saving the same pair
    // again replaces val instead of adding a row. Errors such as a foreign key failure pass up
    // without a prefix.
    return c.Exec(
        "INSERT INTO custom_field_value (field_id, record_id, val) VALUES (?, ?, ?) "
        "ON CONFLICT(field_id, record_id) DO UPDATE SET val = excluded.val",
        fieldId, recordId, value);
  });
  if (!r) return std::unexpected(r.error());
  // Published for every successful save, even when the value is unchanged.
  bus_->Publish("customfield", "customfield.value_changed",
                {{"fieldId", fieldId}, {"recordId", recordId}});
  return Ok();
}

Status Service::SaveValuesForRecord(int64_t recordId, ValueMap values) {
  // Walks the map in ascending field id order and moves each value out of the by-value copy.
  // Nothing encloses the loop in a transaction, so each entry saved before a failure has already
  // published its event.
  for (auto& [fieldId, value] : values) {
    if (auto st = SaveValue(fieldId, recordId, std::move(value)); !st) return st;
  }
  return Ok();
}

}  // namespace tandi::customfield
