// Schema steps: each module declares its own; Migrate applies the pending ones in order of
// module name then version, each in a transaction of its own, recording it in schema_migrations.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/time/time.h"

namespace tandi {

struct Migration {
  std::string module;  // left empty by modules; the registry fills it in
  int version = 0;
  std::string name;  // short Korean description shown on the system page
  std::string sql;   // one or more statements
};

struct AppliedMigration {
  std::string module;
  int64_t version = 0;
  std::string name;
  std::string appliedAt;
};

void to_json(nlohmann::json& j, const AppliedMigration& m);

Status Migrate(Db& db, const std::vector<Migration>& migrations, const Clock& clock = SystemClock());

// All recorded steps ordered by module, then version.
Result<std::vector<AppliedMigration>> Applied(Db& db);

}  // namespace tandi
