/*
 * Builds the snapshot shown on the system page and publishes ping and navigation events. GetInfo
 * copes with each missing dependency: without a database it leaves dbReady false and migrations
 * null, without paths it reports no size, and without a names function it gives an empty module
 * list. Wire and SetInitError both set paths_, so whichever runs last decides the paths reported.
 */
#include "modules/system/service.h"

#include <filesystem>

namespace tandi::system {

void to_json(nlohmann::json& j, const Info& info) {
  // Absent optionals become JSON null rather than being left out, so the page always sees every
  // key.
  j = {{"appName", info.appName},
       {"version", info.version},
       {"paths", info.paths ? nlohmann::json(*info.paths) : nlohmann::json(nullptr)},
       {"dbReady", info.dbReady},
       {"dbSize", info.dbSize},
       {"modules", info.modules},
       {"migrations", info.migrations ? nlohmann::json(*info.migrations) : nlohmann::json(nullptr)},
       {"startedAt", info.startedAt},
       {"initError", info.initError}};
}

Service::Service(TimePoint startedAt, NamesFn names)
    : names_(std::move(names)), startedAt_(startedAt) {}

void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Paths paths) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  paths_ = std::move(paths);
}

void Service::SetInitError(std::optional<Paths> paths, Error error) {
  paths_ = std::move(paths);
  initErr_ = std::move(error);
}

Info Service::GetInfo() {
  Info info;
  info.appName = "탄디경조사";
  info.version = "0.1.0";
  info.paths = paths_;
  info.modules = names_ ? names_() : std::vector<std::string>{};
  info.startedAt = Rfc3339(startedAt_);
  if (initErr_) info.initError = initErr_->message;
  if (db_ && db_->Ping()) {
    info.dbReady = true;
    // A failed read leaves the list empty rather than failing the page.
    auto applied = Applied(*db_);
    info.migrations = applied ? *applied : std::vector<AppliedMigration>{};
  }
  if (paths_) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable file from throwing; dbSize then stays
    // 0.
    auto size = std::filesystem::file_size(paths_->dbFile, ec);
    if (!ec) info.dbSize = static_cast<int64_t>(size);
  }
  return info;
}

void Service::Ping(std::string message) {
  if (bus_) bus_->Publish("system", "system.ping", {{"message", message}});
}

void Service::Navigate(std::string pageId) {
  if (bus_) bus_->Publish("system", "nav.goto", pageId);
}

}  // namespace tandi::system
