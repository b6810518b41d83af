/*
 * Wraps the SQLite C interface. Stmt owns one prepared statement: it binds parameters, steps
 * through rows, reads columns, and finalises the statement when destroyed. Conn prepares
 * statements and runs scripts on a raw handle. Db::Open opens the file, applies connection
 * settings, and checks that the file answers. Ping, IsOpen and Close share the handle under Db's
 * mutex, and Close nulls the handle so later calls fail. Every SQLite failure code is turned into
 * an Error that carries the connection's own message.
 */
#include "core/db/db.h"

namespace tandi {

// When there is no handle, there is no connection to ask for a message, so a fixed text is used.
Error SqliteError(sqlite3* db) { return Error{db ? sqlite3_errmsg(db) : "out of memory"}; }

// The source's statement pointer is nulled so that only the new owner finalises it.
Stmt::Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

static Status Check(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return Ok();
  return std::unexpected(SqliteError(db));
}

Status Stmt::Bind(int index, int64_t value) {
  return Check(db_, sqlite3_bind_int64(stmt_, index, value));
}
Status Stmt::Bind(int index, double value) {
  return Check(db_, sqlite3_bind_double(stmt_, index, value));
}
Status Stmt::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call. The
  // explicit size keeps embedded zero bytes.
  return Check(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}
Status Stmt::Bind(int index, std::nullptr_t) { return Check(db_, sqlite3_bind_null(stmt_, index)); }

Result<bool> Stmt::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(SqliteError(db_));
}

// Rows are stepped over and dropped until the statement reports done. The first error ends the
// loop.
Status Stmt::Run() {
  for (;;) {
    auto r = Step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return Ok();
  }
}

void Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::Real(int col) const { return sqlite3_column_double(stmt_, col); }
// A NULL value gives a null pointer and reads as "". The length comes from column_bytes, taken
// after the text, so the whole value is kept even if it contains zero bytes.
std::string Stmt::Text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<Stmt> Conn::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // A failed prepare may still have produced a statement, so it is finalised here so that it
    // does not leak.
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(SqliteError(db_));
  }
  return Stmt(db_, stmt);
}

Status Conn::ExecScript(std::string_view sql) {
  // sqlite3_exec needs zero-terminated text, which a string_view does not promise.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return Ok();
  // SQLite's own message is preferred; otherwise the connection's last error is used.
  Error e{err ? err : sqlite3_errmsg(db_)};
  sqlite3_free(err);
  return std::unexpected(e);
}

Result<std::shared_ptr<Db>> Db::Open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // The message is read before sqlite3_close frees the handle, which may also be null here.
    Error e = SqliteError(raw);
    sqlite3_close(raw);
    return Wrap("DB 열기 실패: ", e);
  }
  sqlite3_extended_result_codes(raw, 0);
  std::shared_ptr<Db> db(new Db(raw, path));
  // The connection settings read the file, so a damaged file is caught here.
  Conn conn(raw);
  Status st = conn.ExecScript(
      "PRAGMA busy_timeout = 5000;"
      "PRAGMA foreign_keys = ON;"
      "PRAGMA journal_mode = WAL;"
      "PRAGMA synchronous = NORMAL;");
  if (st) st = db->Ping();
  if (!st) {
    // Closes the handle so that the failed Db is destroyed with no connection still open.
    db->Close();
    return Wrap("DB 연결 확인 실패: ", st.error());
  }
  return db;
}

Db::~Db() { Close(); }

Status Db::Ping() {
  return With([](Conn& c) -> Status {
    // Counting sqlite_master forces a read of the schema, so an unreadable file fails here.
    auto n = c.QueryInt("SELECT count(*) FROM sqlite_master");
    if (!n) return std::unexpected(n.error());
    return Ok();
  });
}

bool Db::IsOpen() {
  std::lock_guard lock(mu_);
  return db_ != nullptr;
}

void Db::Close() {
  std::lock_guard lock(mu_);
  if (db_) {
    sqlite3_close_v2(db_);
    // Nulling the handle makes With answer an error afterwards and turns a second Close into a
    // no-op.
    db_ = nullptr;
  }
}

}  // namespace tandi
