// The database: one SQLite connection behind one lock (a pool of one).
//
// Every statement or transaction runs inside Db::With, which holds the lock for the whole
// callback, so a result set is always read to its end before the next caller's statement.
// Nothing may publish on the bus from inside a callback. All SQL uses placeholders.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error/error.h"

namespace tandi {

// One prepared statement. Move-only; finalised when destroyed.
class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt();

  // Binds by 1-based index. Strings are bound as text exactly as given (any bytes).
  Status Bind(int index, int64_t value);
  Status Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
  Status Bind(int index, bool value) { return Bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Status Bind(int index, double value);
  Status Bind(int index, std::string_view value);
  Status Bind(int index, const std::string& value) { return Bind(index, std::string_view(value)); }
  Status Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
  Status Bind(int index, std::nullptr_t);
  template <class T>
  Status Bind(int index, const std::optional<T>& value) {
    return value ? Bind(index, *value) : Bind(index, nullptr);
  }

  template <class... A>
  Status BindAll(const A&... args) {
    int index = 0;
    Status st;
    ((st = st ? Bind(++index, args) : st), ...);
    return st;
  }

  // Advances to the next row: true when a row is ready, false when done.
  Result<bool> Step();
  // Runs to completion, ignoring rows.
  Status Run();
  // Makes the statement ready to run again (after a success or a failure) and clears its
  // bindings, so one prepared statement can serve many rows.
  void Reset();

  bool IsNull(int col) const;
  int64_t Int(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;  // NULL reads as ""

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// The connection as seen inside Db::With.
class Conn {
 public:
  explicit Conn(sqlite3* db) : db_(db) {}

  Result<Stmt> Prepare(std::string_view sql);
  // Runs one or more statements separated by semicolons (no parameters).
  Status ExecScript(std::string_view sql);

  // Runs one statement with the given parameters; returns the number of changed rows.
  template <class... A>
  Result<int64_t> Exec(std::string_view sql, const A&... args) {
    auto st = Prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->BindAll(args...); !b) return std::unexpected(b.error());
    if (auto r = st->Run(); !r) return std::unexpected(r.error());
    return static_cast<int64_t>(sqlite3_changes(db_));
  }

  // Runs a query and maps each row with `row(const Stmt&) -> T`.
  template <class F, class... A>
  auto Query(std::string_view sql, F&& row, const A&... args)
      -> Result<std::vector<std::decay_t<std::invoke_result_t<F, const Stmt&>>>> {
    using T = std::decay_t<std::invoke_result_t<F, const Stmt&>>;
    auto st = Prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->BindAll(args...); !b) return std::unexpected(b.error());
    std::vector<T> out;
    for (;;) {
      auto more = st->Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      out.push_back(row(*st));
    }
    return out;
  }

  // First column of the first row as an integer; nullopt when there is no row.
  template <class... A>
  Result<std::optional<int64_t>> QueryInt(std::string_view sql, const A&... args) {
    auto rows = Query(sql, [](const Stmt& s) { return s.Int(0); }, args...);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<int64_t>{};
    return std::optional<int64_t>{rows->front()};
  }

  // First column of the first row as text; nullopt when there is no row.
  template <class... A>
  Result<std::optional<std::string>> QueryText(std::string_view sql, const A&... args) {
    auto rows = Query(sql, [](const Stmt& s) { return s.Text(0); }, args...);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<std::string>{};
    return std::optional<std::string>{rows->front()};
  }

  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

  // BEGIN; fn(conn); COMMIT — or ROLLBACK when fn or the commit fails. fn returns Result<T>.
  template <class F>
  auto Transaction(F&& fn) -> std::invoke_result_t<F, Conn&> {
    if (auto b = ExecScript("BEGIN"); !b) return std::unexpected(b.error());
    auto result = fn(*this);
    if (!result) {
      (void)ExecScript("ROLLBACK");
      return result;
    }
    if (auto c = ExecScript("COMMIT"); !c) {
      (void)ExecScript("ROLLBACK");
      return std::unexpected(c.error());
    }
    return result;
  }

  sqlite3* raw() const { return db_; }

 private:
  sqlite3* db_;
};

class Db {
 public:
  // Opens (creating when missing) the file with foreign keys on, WAL, busy time-out 5000 ms
  // and synchronous NORMAL, then checks that the file answers.
  // Errors: "DB 열기 실패: …" when the file cannot be opened, "DB 연결 확인 실패: …" when the
  // settings or the check fail (the connection is closed again).
  static Result<std::shared_ptr<Db>> Open(const std::string& path);

  ~Db();
  Db(const Db&) = delete;

  // Runs fn(Conn&) while holding the connection. fn returns a Result; after Close the call
  // answers an error without running fn.
  template <class F>
  auto With(F&& fn) -> std::invoke_result_t<F, Conn&> {
    std::lock_guard lock(mu_);
    if (!db_) return Fail("데이터베이스가 닫혀 있습니다.");
    Conn conn(db_);
    return fn(conn);
  }

  // Shorthand for a transaction as one locked unit.
  template <class F>
  auto Transaction(F&& fn) -> std::invoke_result_t<F, Conn&> {
    return With([&](Conn& c) { return c.Transaction(fn); });
  }

  Status Ping();
  bool IsOpen();
  // Closes the connection; later calls answer an error. Safe to call twice.
  void Close();

  const std::string& path() const { return path_; }

 private:
  Db(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

  std::mutex mu_;
  sqlite3* db_;
  std::string path_;
};

// The engine's message for the connection's last error.
Error SqliteError(sqlite3* db);

}  // namespace tandi
