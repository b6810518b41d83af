#include "modules/trash/service.h"

#include <algorithm>
#include <charconv>

#include "core/text/number.h"

namespace tandi::trash {
namespace {

// Runs the statements in order and adds up the rows they changed; stops at the first failure.
Result<int64_t> ExecCounting(Conn& c, std::initializer_list<const char*> statements) {
  int64_t total = 0;
  for (const char* sql : statements) {
    auto n = c.Exec(sql);
    if (!n) return std::unexpected(n.error());
    total += *n;
  }
  return total;
}

constexpr const char* kEventInTrash =
    "소속된 나의 경조사 행사가 삭제된 상태입니다. 행사를 먼저 복원해주세요.";

std::unexpected<Error> UnknownType(const std::string& itemType) {
  return Fail("알 수 없는 항목 종류입니다: " + itemType);
}

std::string Bracketed(const std::string& head, const std::string& rest) {
  return head.empty() ? rest : "[" + head + "] " + rest;
}

// An entry is older than the limit when its deletion stamp (RFC 3339 with offset, which
// SQLite reads as an instant) lies more than ?2 whole days (of 86400 seconds) before the
// moment ?1. Whole seconds keep the comparison exact. A stamp SQLite cannot read gives NULL and
// is never taken for old.
constexpr const char* kOld =
    "deleted_at IS NOT NULL AND unixepoch(deleted_at) < unixepoch(?) - ? * 86400";

}  // namespace

void to_json(nlohmann::json& j, const TrashItem& t) {
  j = nlohmann::json{{"id", t.id},         {"itemType", t.itemType},  {"typeLabel", t.typeLabel},
                     {"title", t.title},   {"subtitle", t.subtitle},  {"eventDate", t.eventDate},
                     {"amount", t.amount}, {"deletedAt", t.deletedAt}};
}

std::vector<TrashItem> Service::List() {
  std::vector<TrashItem> items;
  auto append = [&](auto rows) {
    if (rows) items.insert(items.end(), rows->begin(), rows->end());
  };

  // A gift shows its event's title and date whatever the event's own state.
  append(db_->With([](Conn& c) {
    return c.Query(
        "SELECT r.id, r.name, r.relationship, r.amount, COALESCE(e.event_date, ''), "
        "COALESCE(e.title, ''), r.deleted_at "
        "FROM received r LEFT JOIN my_event e ON e.id = r.my_event_id "
        "WHERE r.deleted_at IS NOT NULL",
        [](const Stmt& s) {
          return TrashItem{s.Int(0),
                           "received",
                           "받은 돈 (나의 경조사)",
                           s.Text(1),
                           Bracketed(s.Text(5), s.Text(2)),
                           s.Text(4),
                           s.Int(3),
                           s.Text(6)};
        });
  }));
  append(db_->With([](Conn& c) {
    return c.Query(
        "SELECT s.id, s.name, s.relationship, s.amount, s.event_date, COALESCE(t.name, ''), "
        "s.deleted_at FROM sent s LEFT JOIN event_type t ON t.id = s.event_type_id "
        "WHERE s.deleted_at IS NOT NULL",
        [](const Stmt& s) {
          return TrashItem{s.Int(0),
                           "sent",
                           "보낸 돈 (타인 경조사)",
                           s.Text(1),
                           Bracketed(s.Text(5), s.Text(2)),
                           s.Text(4),
                           s.Int(3),
                           s.Text(6)};
        });
  }));
  append(db_->With([](Conn& c) {
    return c.Query(
        "SELECT e.id, e.title, e.target_name, e.event_date, e.deleted_at, COALESCE(t.name, '') "
        "FROM my_event e LEFT JOIN event_type t ON t.id = e.event_type_id "
        "WHERE e.deleted_at IS NOT NULL",
        [](const Stmt& s) {
          std::string target = s.Text(2);
          std::string typeName = s.Text(5);
          std::string subtitle = target.empty() ? typeName : "[" + typeName + "] 주인공: " + target;
          return TrashItem{s.Int(0), "my_event", "나의 행사", s.Text(1),
                           subtitle, s.Text(3),  0,           s.Text(4)};
        });
  }));

  // Newest deletion first; the stamps are local RFC 3339 texts, which sort in time order.
  std::stable_sort(items.begin(), items.end(), [](const TrashItem& a, const TrashItem& b) {
    return a.deletedAt > b.deletedAt;
  });
  return items;
}

int64_t Service::GetCount() {
  auto n = db_->With([](Conn& c) {
    return c.QueryInt(
        "SELECT (SELECT COUNT(*) FROM received WHERE deleted_at IS NOT NULL) + "
        "(SELECT COUNT(*) FROM sent WHERE deleted_at IS NOT NULL) + "
        "(SELECT COUNT(*) FROM my_event WHERE deleted_at IS NOT NULL)");
  });
  return n && *n ? **n : 0;
}

Status Service::Restore(std::string itemType, int64_t id) {
  struct Kind {
    const char* table;
    const char* failure;
    const char* topic;
    const char* source;
  };
  static const Kind kSent{"sent", "보낸 내역 복원 실패: ", "sent.restored", "sent"};
  static const Kind kEvent{"my_event", "행사 복원 실패: ", "myevent.restored", "myevent"};
  static const Kind kReceived{"received", "받은 내역 복원 실패: ", "received.restored", "received"};
  const Kind* kind = itemType == "sent"       ? &kSent
                     : itemType == "my_event" ? &kEvent
                     : itemType == "received" ? &kReceived
                                              : nullptr;
  if (!kind) return UnknownType(itemType);
  const std::string failure = kind->failure;

  // The check of a gift's event and the update run under one hold of the connection, so the
  // event cannot be deleted in between.
  auto changed = db_->With([&](Conn& c) -> Result<int64_t> {
    if (itemType == "received") {
      auto eventTrashed = c.QueryInt(
          "SELECT e.deleted_at IS NOT NULL FROM received r "
          "JOIN my_event e ON e.id = r.my_event_id WHERE r.id = ?",
          id);
      if (!eventTrashed) return Wrap(failure, eventTrashed.error());
      if (eventTrashed->value_or(0) != 0) return Fail(kEventInTrash);
    }
    // The table name is one of the three fixed names above, never caller text.
    auto r = c.Exec(std::string("UPDATE ") + kind->table +
                        " SET deleted_at = NULL, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                    id);
    if (!r) return Wrap(failure, r.error());
    return *r;
  });
  if (!changed) return std::unexpected(changed.error());
  if (*changed > 0) {
    bus_->Publish(kind->source, kind->topic, id);
    bus_->Publish("trash", "trash.restored", {{"type", itemType}, {"id", id}});
  }
  return Ok();
}

Result<int64_t> Service::RestoreAll() {
  // Events first, so that no gift comes back under an event still in the trash.
  auto restored = db_->Transaction([](Conn& c) {
    return ExecCounting(c, {"UPDATE my_event SET deleted_at = NULL WHERE deleted_at IS NOT NULL",
                            "UPDATE received SET deleted_at = NULL WHERE deleted_at IS NOT NULL",
                            "UPDATE sent SET deleted_at = NULL WHERE deleted_at IS NOT NULL"});
  });
  if (!restored) return restored;
  bus_->Publish("trash", "trash.restored_all", *restored);
  return restored;
}

Status Service::Purge(std::string itemType, int64_t id) {
  Status done;
  if (itemType == "sent") {
    auto r = db_->With([&](Conn& c) {
      return c.Exec("DELETE FROM sent WHERE id = ? AND deleted_at IS NOT NULL", id);
    });
    if (!r) done = Wrap("보낸 내역 영구 삭제 실패: ", r.error());
  } else if (itemType == "received") {
    auto r = db_->With([&](Conn& c) {
      return c.Exec("DELETE FROM received WHERE id = ? AND deleted_at IS NOT NULL", id);
    });
    if (!r) done = Wrap("받은 내역 영구 삭제 실패: ", r.error());
  } else if (itemType == "my_event") {
    // The event goes together with every gift recorded under it, in one transaction, so a
    // failure cannot leave the event behind without its gifts.
    auto r = db_->Transaction([&](Conn& c) -> Result<int64_t> {
      auto gifts = c.Exec(
          "DELETE FROM received WHERE my_event_id = ? AND EXISTS "
          "(SELECT 1 FROM my_event WHERE id = ? AND deleted_at IS NOT NULL)",
          id, id);
      if (!gifts) return std::unexpected(gifts.error());
      return c.Exec("DELETE FROM my_event WHERE id = ? AND deleted_at IS NOT NULL", id);
    });
    if (!r) done = Wrap("행사 영구 삭제 실패: ", r.error());
  } else {
    return UnknownType(itemType);
  }
  if (!done) return done;
  bus_->Publish("trash", "trash.purged", {{"type", itemType}, {"id", id}});
  return Ok();
}

Result<int64_t> Service::PurgeAll() {
  auto purged = db_->Transaction([](Conn& c) {
    return ExecCounting(c, {"DELETE FROM received WHERE deleted_at IS NOT NULL",
                            "DELETE FROM sent WHERE deleted_at IS NOT NULL",
                            "DELETE FROM my_event WHERE deleted_at IS NOT NULL"});
  });
  if (!purged) return purged;
  bus_->Publish("trash", "trash.purged_all", *purged);
  return purged;
}

Result<int64_t> Service::PurgeOlderThan(int64_t days) {
  const std::string now = Rfc3339(clock_());
  const std::string old = kOld;
  return db_->Transaction([&](Conn& c) -> Result<int64_t> {
    int64_t total = 0;
    auto step = [&](const std::string& sql) -> Status {
      auto n = c.Exec(sql, now, days);
      if (!n) return std::unexpected(n.error());
      total += *n;
      return Ok();
    };
    if (auto s = step("DELETE FROM received WHERE " + old); !s) return std::unexpected(s.error());
    if (auto s = step("DELETE FROM sent WHERE " + old); !s) return std::unexpected(s.error());
    // An old event takes every gift recorded under it, as a single purge of it does.
    if (auto s = step("DELETE FROM received WHERE my_event_id IN "
                      "(SELECT id FROM my_event WHERE " +
                      old + ")");
        !s)
      return std::unexpected(s.error());
    if (auto s = step("DELETE FROM my_event WHERE " + old); !s) return std::unexpected(s.error());
    return total;
  });
}

Result<int64_t> Service::PurgeExpired() {
  auto setting = db_->With(
      [](Conn& c) { return c.QueryText("SELECT value FROM setting WHERE key = 'trash_days'"); });
  if (!setting) return std::unexpected(setting.error());
  if (!*setting) return 0;
  auto days = text::WholeNumber(**setting);
  if (!days || *days <= 0) return 0;
  return PurgeOlderThan(*days);
}

}  // namespace tandi::trash
