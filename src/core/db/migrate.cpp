/*
 * Applies schema steps and lists the steps that are recorded. Migrate holds the database lock for
 * the whole run and makes sure the schema_migrations table exists. It sorts the steps by module
 * name and then version. It then applies each step that has no row yet, in its own BEGIN/COMMIT,
 * and records the step in the same transaction. Applied reads the recorded rows back.
 */
#include "core/db/migrate.h"

#include <algorithm>
#include <fmt/format.h>

namespace tandi {

void to_json(nlohmann::json& j, const AppliedMigration& m) {
  j = {{"module", m.module}, {"version", m.version}, {"name", m.name}, {"appliedAt", m.appliedAt}};
}

Status Migrate(Db& db, const std::vector<Migration>& migrations, const Clock& clock) {
  return db.With([&](Conn& c) -> Status {
    if (auto st = c.ExecScript(
            "CREATE TABLE IF NOT EXISTS schema_migrations ("
            " module TEXT NOT NULL, version INTEGER NOT NULL, name TEXT NOT NULL,"
            " applied_at TEXT NOT NULL, PRIMARY KEY (module, version))");
        !st) {
      return Wrap("마이그레이션 표 생성 실패: ", st.error());
    }

    // The copy leaves the caller's list as it is. stable_sort keeps the input order for any
    // entries with the same module and version.
    std::vector<Migration> ordered = migrations;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Migration& a, const Migration& b) {
      if (a.module != b.module) return a.module < b.module;
      return a.version < b.version;
    });

    for (const Migration& m : ordered) {
      // A step counts as applied when a row exists for its module and version. Its name and SQL
      // are not compared.
      auto count = c.QueryInt("SELECT count(*) FROM schema_migrations WHERE module = ? AND version = ?",
                              m.module, m.version);
      if (!count) return std::unexpected(count.error());
      if (count->value_or(0) > 0) continue;

      // A step's schema change and its record commit together. A failure rolls back only that
      // step, and the steps before it stay committed.
      if (auto b = c.ExecScript("BEGIN"); !b) return b;
      if (auto st = c.ExecScript(m.sql); !st) {
        (void)c.ExecScript("ROLLBACK");
        // The prefix names the step, for example "마이그레이션 실패 [alpha v2 깨진 단계]: ", followed by the
        // engine's text.
        return Wrap(fmt::format("마이그레이션 실패 [{} v{} {}]: ", m.module, m.version, m.name),
                    st.error());
      }
      auto rec = c.Exec(
          "INSERT INTO schema_migrations (module, version, name, applied_at) VALUES (?, ?, ?, ?)",
          m.module, m.version, m.name, Rfc3339(clock()));
      if (!rec) {
        (void)c.ExecScript("ROLLBACK");
        return std::unexpected(rec.error());
      }
      if (auto cm = c.ExecScript("COMMIT"); !cm) {
        (void)c.ExecScript("ROLLBACK");
        return cm;
      }
    }
    return Ok();
  });
}

// The rows are sorted by the query, not by insertion order.
Result<std::vector<AppliedMigration>> Applied(Db& db) {
  return db.With([](Conn& c) {
    return c.Query(
        "SELECT module, version, name, applied_at FROM schema_migrations ORDER BY module, version",
        [](const Stmt& s) {
          return AppliedMigration{s.Text(0), s.Int(1), s.Text(2), s.Text(3)};
        });
  });
}

}  // namespace tandi
