// Backups of the database into the backup folder: on demand and at every shutdown, keeping
// the newest `backup_keep` files (30 when the setting gives no whole number above 0).
//
// A backup is "tandi_<YYYYMMDD_HHMMSS>_<label>.db". It is taken with SQLite's online backup
// API on the application's one connection, into "<name>.tmp" in the backup folder, then
// renamed into place once complete: the copy is always a consistent database even while
// other calls write, and a copy that fails leaves no file behind. The copy is a standalone
// file in rollback-journal mode, so it opens anywhere, read-only too.
//
// Every file of the backup folder whose name ends in ".db" (lower case) counts as a backup:
// it is listed and may be pruned. Nothing else in the folder is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/paths/paths.h"
#include "core/time/time.h"

namespace tandi::backup {

struct BackupFile {
  std::string fileName;
  std::string filePath;
  int64_t fileSize = 0;
  std::string createdAt;  // local RFC 3339
};

void to_json(nlohmann::json& j, const BackupFile& b);

class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Paths paths,
            Clock clock = SystemClock());

  // Copies the database under the given label ("수동백업" when empty), prunes, and publishes
  // "backup.done" with the record. A label containing "/" or "\" is refused.
  // Errors: "경로 정보가 없습니다." before Wire; "원본 DB 읽기 실패: …" when the database
  // cannot be read; "백업 파일 생성 실패: …" when the file cannot be created or put in place;
  // "백업 파일 복사 실패: …" when the copy fails. On every error no backup file is left.
  Result<BackupFile> CreateBackup(std::string label);

  // The backups, newest modification first. Error: "경로 정보가 없습니다.", or the system's
  // text when the folder cannot be read.
  Result<std::vector<BackupFile>> ListBackups();

 private:
  // Deletes the oldest backups beyond backup_keep (or `keep` when the setting gives no whole
  // number above 0). Failures are ignored.
  void PruneOldBackups(int64_t keep);

  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  std::optional<Paths> paths_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::backup
