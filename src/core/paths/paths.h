// The portable folder layout: everything lives beside the executable.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/error/error.h"

namespace tandi {

struct Paths {
  std::string appDir;     // folder of the executable, symbolic links followed
  std::string dataDir;    // appDir/data
  std::string dbFile;     // dataDir/tandi.db
  std::string backupDir;  // appDir/backup
  std::string logDir;     // appDir/logs
  std::string assetsDir;  // appDir/assets
};

void to_json(nlohmann::json& j, const Paths& p);

// Lays out the folders under appDir and creates data, backup, logs and assets (in that order).
// The database file itself is left to the database layer.
Result<Paths> ResolveAt(const std::string& appDir);

// Finds the running executable (links followed) and resolves the layout beside it.
Result<Paths> Resolve();

}  // namespace tandi
