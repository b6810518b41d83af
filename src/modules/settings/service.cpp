/*
 * Implements the settings store over the setting table. Defaults are inserted without overwriting,
 * reads return text values, and each successful write is published on the bus. Wire must run
 * before any other call, since every method goes through db_. Set and SeedDefaults also read
 * clock_, and Set publishes through bus_.
 */
#include "modules/settings/service.h"

namespace tandi::settings {

const std::map<std::string, std::string>& DefaultSettings() {
  // Built once on first call; being a std::map, seeding walks the keys in sorted order.
  static const std::map<std::string, std::string> defaults = {
      {"theme", "light"},   {"usage_mode", "solo"}, {"font_scale", "1"},
      {"trash_days", "30"}, {"backup_keep", "30"},
  };
  return defaults;
}

void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  clock_ = std::move(clock);
}

Status Service::SeedDefaults() {
  // The stamp is taken once, before the connection is held, so every default inserted in one
  // seeding shares it.
  std::string now = Rfc3339(clock_());
  return db_->With([&](Conn& c) -> Status {
    for (const auto& [key, value] : DefaultSettings()) {
      auto r = c.Exec("INSERT OR IGNORE INTO setting (key, value, updated_at) VALUES (?, ?, ?)", key,
                      value, now);
      if (!r) return std::unexpected(r.error());
    }
    return Ok();
  });
}

Result<std::map<std::string, std::string>> Service::GetAll() {
  return db_->With([](Conn& c) -> Result<std::map<std::string, std::string>> {
    auto rows = c.Query("SELECT key, value FROM setting",
                        [](const Stmt& s) { return std::pair{s.Text(0), s.Text(1)}; });
    if (!rows) return std::unexpected(rows.error());
    return std::map<std::string, std::string>(rows->begin(), rows->end());
  });
}

Result<std::string> Service::Get(std::string key) {
  return db_->With([&](Conn& c) -> Result<std::string> {
    auto value = c.QueryText("SELECT value FROM setting WHERE key = ?", key);
    if (!value) return std::unexpected(value.error());
    return value->value_or("");
  });
}

Status Service::Set(std::string key, std::string value) {
  std::string now = Rfc3339(clock_());
  auto r = db_->With([&](Conn& c) {
    return c.Exec(
        "INSERT INTO setting (key, value, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        key, value, now);
  });
  // A failed Exec returns here, so an event is published only after the row is stored.
  if (!r) return std::unexpected(r.error());
  bus_->Publish("settings", "settings.changed", {{"key", key}, {"value", value}});
  return Ok();
}

}  // namespace tandi::settings
