// The trash: the rows of `received`, `sent` and `my_event` whose deleted_at is set, seen as
// one mixed list, restored or deleted for good one at a time or all at once.
//
// Every change is announced after it is stored (never under the database lock). The "all"
// operations are single transactions: they either change everything or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"

namespace tandi::trash {

struct TrashItem {
  int64_t id = 0;
  std::string itemType;  // "received", "sent" or "my_event"
  std::string typeLabel;
  std::string title;
  std::string subtitle;
  std::string eventDate;
  int64_t amount = 0;
  std::string deletedAt;
};

void to_json(nlohmann::json& j, const TrashItem& t);

class Service {
 public:
  // `clock` gives "now" for the clearing of old entries at start.
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock()) {
    db_ = std::move(db);
    bus_ = std::move(bus);
    clock_ = std::move(clock);
  }

  // Every entry, newest deletion first. Never fails: a kind that cannot be read adds nothing.
  std::vector<TrashItem> List();
  // Number of rows in the trash; 0 when it cannot be counted.
  int64_t GetCount();

  // Clears deleted_at of one row. A gift whose event is in the trash is refused. An id that
  // matches nothing succeeds and publishes nothing.
  Status Restore(std::string itemType, int64_t id);
  // Restores every row in one transaction (events first); returns the number restored.
  Result<int64_t> RestoreAll();
  // Deletes one trashed row for good; an event takes all its gifts with it.
  // Publishes "trash.purged" even when nothing matched.
  Status Purge(std::string itemType, int64_t id);
  // Deletes every trashed row in one transaction; returns the number deleted.
  Result<int64_t> PurgeAll();

  // Deletes for good, in one transaction, the entries deleted more than `days` days before
  // now: gifts, sent gifts, then events (each old event with all its gifts). Younger entries
  // stay. Returns the number of rows deleted; on failure nothing changes.
  Result<int64_t> PurgeOlderThan(int64_t days);
  // Reads the setting trash_days and, when it is a whole number above 0, purges what is older.
  // Returns the number deleted (0 when the setting asks for nothing).
  Result<int64_t> PurgeExpired();

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::trash
