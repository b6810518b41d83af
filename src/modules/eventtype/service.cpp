/*
 * Keeps the event_type rows: it seeds the seven defaults once, and it lists, creates, edits,
 * reorders and deletes types. Each method works through the shared Db, in a single With call or a
 * single Transaction, and takes its timestamps from the injected clock as RFC 3339 text. Create,
 * Update, Reorder and Delete publish an event with source "eventtype" only after the write
 * succeeds; a refusal or an error publishes nothing. Wire must run before any other method,
 * because db_ and bus_ start empty.
 */
#include "modules/eventtype/service.h"

#include <fmt/format.h>

namespace tandi::eventtype {

namespace {

constexpr const char* kDefaultIcon = "🎉";
constexpr const char* kDefaultColor = "#E86343";

// ReadType reads these columns by index, so a change to this order must be made in both places.
constexpr const char* kColumns =
    "id, name, icon, color, sort_order, is_hidden, created_at, updated_at";

// Maps one row selected with kColumns; is_hidden counts as hidden only when it is exactly 1.
EventType ReadType(const Stmt& s) {
  return EventType{s.Int(0), s.Text(1),     s.Text(2), s.Text(3),
                   s.Int(4), s.Int(5) == 1, s.Text(6), s.Text(7)};
}

}  // namespace

void to_json(nlohmann::json& j, const EventType& t) {
  j = nlohmann::json{{"id", t.id},
                     {"name", t.name},
                     {"icon", t.icon},
                     {"color", t.color},
                     {"sortOrder", t.sortOrder},
                     {"isHidden", t.isHidden},
                     {"createdAt", t.createdAt},
                     {"updatedAt", t.updatedAt}};
}

// Built on the first call and returned by reference. A type's position in this list becomes its
// sort_order, so 결혼 gets 1 and 기타 gets 7.
const std::vector<DefaultType>& DefaultTypes() {
  static const std::vector<DefaultType> defaults = {
      {"결혼", "\U0001F48D", "#E86343"},          // 💍
      {"돌잔치", "\U0001F476", "#F59E0B"},        // 👶
      {"장례식", "\U0001F56F\uFE0F", "#4B5563"},  // 🕯️
      {"회갑/칠순", "\U0001F382", "#EC4899"},     // 🎂
      {"집들이", "\U0001F3E0", "#10B981"},        // 🏠
      {"개업", "\U0001F38A", "#8B5CF6"},          // 🎊
      {"기타", "\U0001F48C", "#6B7280"},          // 💌
  };
  return defaults;
}

void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  clock_ = std::move(clock);
}

Status Service::SeedDefaults() {
  // A failed query is treated like a missing flag, so seeding goes ahead instead of stopping the
  // start.
  auto flag = db_->With(
      [](Conn& c) { return c.QueryText("SELECT value FROM setting WHERE key = ?", kSeededFlag); });
  // Only the exact text "true" counts as done.
  if (flag && flag->has_value() && **flag == "true") return Ok();

  auto count = db_->With([](Conn& c) { return c.QueryInt("SELECT COUNT(*) FROM event_type"); });
  // A failed count is taken as zero, so the defaults are tried.
  int64_t existing = (count && count->has_value()) ? **count : 0;
  // One timestamp is shared by every seeded row and by the flag.
  std::string now = Rfc3339(clock_());

  // Its result is ignored at both call sites; without the flag, the row count still stops a second
  // seeding.
  auto writeFlag = [&] {
    return db_->With([&](Conn& c) {
      return c.Exec("INSERT OR REPLACE INTO setting (key, value, updated_at) VALUES (?, 'true', ?)",
                    kSeededFlag, now);
    });
  };

  // A database that already has types (from before the flag existed) keeps exactly those.
  if (existing > 0) {
    (void)writeFlag();
    return Ok();
  }

  // The seven inserts commit together or not at all; an error returned from the lambda rolls them
  // all back.
  Status seeded = db_->Transaction([&](Conn& c) -> Status {
    int64_t order = 0;
    for (const auto& t : DefaultTypes()) {
      // Incremented before the insert, so the first default gets 1, the same numbering Reorder
      // uses.
      ++order;
      // OR IGNORE skips a row whose name already exists instead of failing the whole set.
      auto r = c.Exec(
          "INSERT OR IGNORE INTO event_type "
          "(name, icon, color, sort_order, is_hidden, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, 0, ?, ?)",
          t.name, t.icon, t.color, order, now, now);
      if (!r) return Wrap(fmt::format("기본 경조사 탭 생성 실패({}): ", t.name), r.error());
    }
    return Ok();
  });
  if (!seeded) return seeded;

  // Should the flag not be stored, the next start sees the types and only writes the flag.
  (void)writeFlag();
  return Ok();
}

Result<std::vector<EventType>> Service::List(bool includeHidden) {
  // includeHidden only chooses between two fixed strings, so no caller text reaches the SQL.
  // Ordering by id breaks ties: two rows at 5 come out by id.
  std::string sql = fmt::format("SELECT {} FROM event_type{} ORDER BY sort_order ASC, id ASC",
                                kColumns, includeHidden ? "" : " WHERE is_hidden = 0");
  return db_->With([&](Conn& c) { return c.Query(sql, ReadType); });
}

Result<EventType> Service::Create(std::string name, std::string icon, std::string color) {
  // Only the empty string is refused; a name of blanks is stored as given, untrimmed.
  if (name.empty()) return Fail("경조사 종류 이름을 입력해주세요.");
  if (icon.empty()) icon = kDefaultIcon;
  if (color.empty()) color = kDefaultColor;
  std::string now = Rfc3339(clock_());

  auto created = db_->With([&](Conn& c) -> Result<EventType> {
    // Hidden rows count too, so a hidden type at 9 puts the new one at 10. COALESCE turns an empty
    // table into 0, giving 1.
    auto maxOrder = c.QueryInt("SELECT COALESCE(MAX(sort_order), 0) FROM event_type");
    int64_t order = (maxOrder && maxOrder->has_value()) ? **maxOrder + 1 : 1;
    auto r = c.Exec(
        "INSERT INTO event_type (name, icon, color, sort_order, is_hidden, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 0, ?, ?)",
        name, icon, color, order, now, now);
    // A name that is already taken fails here on the UNIQUE column, whether or not that type is
    // hidden.
    if (!r) return Wrap("경조사 종류 추가 실패: ", r.error());
    // Built from the inputs rather than read back; LastInsertId runs on the same connection as the
    // insert.
    return EventType{c.LastInsertId(), name, icon, color, order, false, now, now};
  });
  if (!created) return created;
  bus_->Publish("eventtype", "eventtype.created", *created);
  return created;
}

Status Service::Update(int64_t id, std::string name, std::string icon, std::string color,
                       bool isHidden) {
  std::string now = Rfc3339(clock_());
  auto r = db_->With([&](Conn& c) {
    return c.Exec(
        "UPDATE event_type SET name = ?, icon = ?, color = ?, is_hidden = ?, updated_at = ? "
        "WHERE id = ?",
        name, icon, color, isHidden, now, id);
  });
  if (!r) return Wrap("경조사 종류 수정 실패: ", r.error());
  // Published whenever Exec succeeds, even if no row matched the id; the payload holds only id,
  // name and isHidden.
  bus_->Publish("eventtype", "eventtype.updated",
                {{"id", id}, {"name", name}, {"isHidden", isHidden}});
  return Ok();
}

Status Service::Reorder(std::vector<int64_t> ids) {
  std::string now = Rfc3339(clock_());
  Status st = db_->Transaction([&](Conn& c) -> Status {
    // Position i gets sort_order i + 1. An id with no row still uses up its position, so {c, 777,
    // a} gives c 1 and a 3.
    for (size_t i = 0; i < ids.size(); ++i) {
      auto r = c.Exec("UPDATE event_type SET sort_order = ?, updated_at = ? WHERE id = ?",
                      static_cast<int64_t>(i + 1), now, ids[i]);
      // The error is passed on without a prefix, so a trigger's message reaches the caller
      // unchanged.
      if (!r) return std::unexpected(r.error());
    }
    return Ok();
  });
  if (!st) return st;
  // Published even for an empty list, as an empty JSON array.
  bus_->Publish("eventtype", "eventtype.reordered", nlohmann::json(ids));
  return Ok();
}

Status Service::Delete(int64_t id) {
  auto st = db_->With([&](Conn& c) -> Status {
    // Only live rows are counted; rows in the trash are caught by the foreign key below.
    auto events = c.QueryInt(
        "SELECT COUNT(*) FROM my_event WHERE event_type_id = ? AND deleted_at IS NULL", id);
    if (!events) return std::unexpected(events.error());
    // value_or(0) covers a query that returns no value. Own events are checked first, so a type
    // used by both kinds reports only the own-event count.
    if (int64_t n = events->value_or(0); n > 0) {
      return Fail(fmt::format(
          "해당 탭에 등록된 나의 경조사 행사가 {}건 있습니다. 삭제하려면 행사를 먼저 삭제하거나 "
          "변경해주세요.",
          n));
    }
    auto sent =
        c.QueryInt("SELECT COUNT(*) FROM sent WHERE event_type_id = ? AND deleted_at IS NULL", id);
    if (!sent) return std::unexpected(sent.error());
    if (int64_t n = sent->value_or(0); n > 0) {
      return Fail(fmt::format("해당 종류로 등록된 타인 경조사 내역이 {}건 있습니다.", n));
    }
    // Reached only when no live row refers to the type.
    auto r = c.Exec("DELETE FROM event_type WHERE id = ?", id);
    if (!r) return Wrap("경조사 종류 삭제 실패: ", r.error());
    return Ok();
  });
  if (!st) return st;
  bus_->Publish("eventtype", "eventtype.deleted", {{"id", id}});
  return Ok();
}

}  // namespace tandi::eventtype
