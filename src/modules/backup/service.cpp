#include "modules/backup/service.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "core/text/number.h"

namespace tandi::backup {
namespace fs = std::filesystem;

namespace {

constexpr int64_t kDefaultKeep = 30;
constexpr const char* kNoPaths = "경로 정보가 없습니다.";

bool IsBackupName(const std::string& name) {
  return name.size() >= 3 && name.compare(name.size() - 3, 3, ".db") == 0;
}

// The temporary copy and the journal files SQLite may leave beside it.
void RemoveTemp(const std::string& tmp) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(tmp + suffix, ec);
}

// Copies the open database `src` into a new file at `tmp` and closes it. The copy is switched
// to rollback-journal mode so that it is one self-contained file.
Status CopyInto(sqlite3* src, const std::string& tmp) {
  sqlite3* dest = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    Error e = SqliteError(dest);
    sqlite3_close(dest);
    return Wrap("백업 파일 생성 실패: ", e);
  }
  auto fail = [&](sqlite3* which) {
    Error e = SqliteError(which);
    sqlite3_close(dest);
    return Wrap("백업 파일 복사 실패: ", e);
  };

  sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
  if (!b) return fail(dest);
  rc = sqlite3_backup_step(b, -1);
  int finished = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) return fail(dest);

  char* err = nullptr;
  if (sqlite3_exec(dest, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
    Error e{err ? err : sqlite3_errmsg(dest)};
    sqlite3_free(err);
    sqlite3_close(dest);
    return Wrap("백업 파일 복사 실패: ", e);
  }
  if (sqlite3_close(dest) != SQLITE_OK) return fail(dest);
  return Ok();
}

}  // namespace

void to_json(nlohmann::json& j, const BackupFile& b) {
  j = nlohmann::json{{"fileName", b.fileName},
                     {"filePath", b.filePath},
                     {"fileSize", b.fileSize},
                     {"createdAt", b.createdAt}};
}

void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Paths paths, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  paths_ = std::move(paths);
  clock_ = std::move(clock);
}

Result<BackupFile> Service::CreateBackup(std::string label) {
  if (!paths_ || !db_) return Fail(kNoPaths);
  const TimePoint now = clock_();

  if (label.empty()) label = "수동백업";
  // The label becomes part of a file name: a separator would put the file elsewhere, and a
  // NUL byte would cut the name short.
  if (label.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return Fail("백업 이름에는 '/' 또는 '\\' 문자를 쓸 수 없습니다.");
  }

  BackupFile record;
  record.fileName = "tandi_" + CompactStamp(now) + "_" + label + ".db";
  record.filePath = (fs::path(paths_->backupDir) / record.fileName).string();
  record.createdAt = Rfc3339(now);
  const std::string tmp = record.filePath + ".tmp";

  // Everything runs under one hold of the connection: no statement can change the database
  // half-way through the copy, and two backups of the same second cannot share the temporary
  // file.
  bool reached = false;
  auto size = db_->With([&](Conn& c) -> Result<int64_t> {
    reached = true;
    // Folds the write-ahead log back into the main file; the copy does not need it.
    (void)c.ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");

    RemoveTemp(tmp);
    if (auto copied = CopyInto(c.raw(), tmp); !copied) {
      RemoveTemp(tmp);
      return std::unexpected(copied.error());
    }
    // An older backup of the same name (same second, same label) is replaced.
    std::error_code ec;
    fs::rename(tmp, record.filePath, ec);
    if (ec) {
      RemoveTemp(tmp);
      return Fail("백업 파일 생성 실패: " + ec.message());
    }
    auto bytes = fs::file_size(record.filePath, ec);
    return ec ? int64_t{0} : static_cast<int64_t>(bytes);
  });
  if (!size) {
    // Without reaching the callback the database itself could not be used (it is closed).
    if (!reached) return Wrap("원본 DB 읽기 실패: ", size.error());
    return std::unexpected(size.error());
  }
  record.fileSize = *size;

  PruneOldBackups(kDefaultKeep);
  bus_->Publish("backup", "backup.done", record);
  return record;
}

Result<std::vector<BackupFile>> Service::ListBackups() {
  if (!paths_) return Fail(kNoPaths);

  struct Found {
    BackupFile file;
    struct timespec mtime;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(paths_->backupDir, ec);
  if (ec) return Fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Fail(ec.message());
    std::string name = it->path().filename().string();
    if (!IsBackupName(name)) continue;
    std::string path = (fs::path(paths_->backupDir) / name).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    TimePoint modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    found.push_back(
        {BackupFile{name, path, static_cast<int64_t>(st.st_size), Rfc3339(modified)}, st.st_mtim});
  }

  // Newest modification first, to the nanosecond; names break ties so the order is stable.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.file.fileName > b.file.fileName;
  });
  std::vector<BackupFile> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.file));
  return out;
}

void Service::PruneOldBackups(int64_t keep) {
  auto setting = db_->With(
      [](Conn& c) { return c.QueryText("SELECT value FROM setting WHERE key = 'backup_keep'"); });
  if (setting && *setting) {
    if (auto n = text::WholeNumber(**setting); n && *n > 0) keep = *n;
  }

  auto files = ListBackups();
  if (!files || static_cast<int64_t>(files->size()) <= keep) return;
  for (size_t i = static_cast<size_t>(keep); i < files->size(); ++i) {
    std::error_code ec;
    fs::remove((*files)[i].filePath, ec);  // a file that cannot go stays; the others still go
  }
}

}  // namespace tandi::backup
