// System information for the system page, and two operations that only publish:
// a ping (to see an event travel to the page) and a navigation request.
// Stays bound after a failed start, so every field may be missing.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/eventbus/bus.h"
#include "core/paths/paths.h"
#include "core/time/time.h"

namespace tandi::system {

struct Info {
  std::string appName;
  std::string version;
  std::optional<Paths> paths;
  bool dbReady = false;
  int64_t dbSize = 0;
  std::vector<std::string> modules;
  std::optional<std::vector<AppliedMigration>> migrations;
  std::string startedAt;
  std::string initError;
};

void to_json(nlohmann::json& j, const Info& info);

class Service {
 public:
  using NamesFn = std::function<std::vector<std::string>()>;
  Service(TimePoint startedAt, NamesFn names);

  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Paths paths);
  void SetInitError(std::optional<Paths> paths, Error error);

  Info GetInfo();
  void Ping(std::string message);
  void Navigate(std::string pageId);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  std::optional<Paths> paths_;
  NamesFn names_;
  TimePoint startedAt_;
  std::optional<Error> initErr_;
};

}  // namespace tandi::system
