// Fixture rows for tests of the read-side modules: inserts ledger rows straight into the tables
// with SQL, so a test states exactly the rows it needs (trashed, phone-less, dangling) without
// going through the ledger services.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/db/db.h"

namespace tandi::testing {

// Holds a reference to the fixture's database pointer, so it may be built before the fixture's
// SetUp opens the database.
class LedgerRows {
 public:
  // Only the reference to the shared pointer is kept, so the object it points to is read again on
  // each call, and a database opened after construction is the one used.
  explicit LedgerRows(const std::shared_ptr<Db>& db) : db_(db) {}

  // Inserts an event type with fixed creation and update times and returns its new row id, or 0
  // when the insert fails. The failure is reported without stopping the test.
  int64_t Type(const std::string& name, const std::string& icon = "🎉", bool hidden = false,
               int sortOrder = 0) {
    return Insert(
        "INSERT INTO event_type (name, icon, sort_order, is_hidden, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, '2025-01-01T00:00:00+09:00', '2025-01-01T00:00:00+09:00')",
        name, icon, sortOrder, hidden);
  }

  // The default typeId of 0 refers to no event type, so a test normally sets it from Type().
  // Setting deletedAt fills deleted_at, which is how a trashed row is built.
  struct EventRow {
    int64_t typeId = 0;
    std::string title = "행사";
    std::string date = "2025-01-01";
    std::string targetName;
    std::optional<std::string> deletedAt;
  };
  int64_t Event(const EventRow& e) {
    return Insert(
        "INSERT INTO my_event (event_type_id, title, event_date, target_name, created_at, "
        "updated_at, deleted_at) VALUES (?, ?, ?, ?, '2025-01-01T00:00:00+09:00', "
        "'2025-01-01T00:00:00+09:00', ?)",
        e.typeId, e.title, e.date, e.targetName, e.deletedAt);
  }

  struct ReceivedRow {
    int64_t eventId = 0;
    std::string name = "홍길동";
    std::string phone;
    std::string phoneClean;
    std::string relationship = "지인";
    int64_t amount = 0;
    std::string paymentMethod = "현금";
    std::string attendance = "직접 참석";
    std::string notes;
    std::string createdAt = "2025-01-01T00:00:00+09:00";
    std::optional<std::string> deletedAt;
  };
  // createdAt is bound to both created_at and updated_at, so in these rows the two columns are
  // always equal. phone and phoneClean are bound separately, so a test can give them values that
  // disagree.
  int64_t Received(const ReceivedRow& r) {
    return Insert(
        "INSERT INTO received (my_event_id, name, phone, phone_clean, relationship, amount, "
        "payment_method, attendance, notes, created_at, updated_at, deleted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        r.eventId, r.name, r.phone, r.phoneClean, r.relationship, r.amount, r.paymentMethod,
        r.attendance, r.notes, r.createdAt, r.createdAt, r.deletedAt);
  }

  struct SentRow {
    int64_t typeId = 0;
    std::string name = "홍길동";
    std::string phone;
    std::string phoneClean;
    std::string relationship = "지인";
    std::string date = "2025-01-01";
    int64_t amount = 0;
    std::string paymentMethod = "계좌이체";
    bool attended = true;
    std::string notes;
    std::string createdAt = "2025-01-01T00:00:00+09:00";
    std::optional<std::string> deletedAt;
  };
  // Like Received(), the one createdAt fills both timestamps. typeId goes to event_type_id and
  // attended is bound as a bool.
  int64_t Sent(const SentRow& s) {
    return Insert(
        "INSERT INTO sent (name, phone, phone_clean, relationship, event_type_id, event_date, "
        "amount, payment_method, attended, notes, created_at, updated_at, deleted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        s.name, s.phone, s.phoneClean, s.relationship, s.typeId, s.date, s.amount, s.paymentMethod,
        s.attended, s.notes, s.createdAt, s.createdAt, s.deletedAt);
  }

  // Runs one statement with foreign keys off, to build rows that point at nothing.
  template <class... A>
  void ExecUnchecked(const std::string& sql, const A&... args) {
    auto r = db_->With([&](Conn& c) -> Result<int64_t> {
      if (auto off = c.ExecScript("PRAGMA foreign_keys = OFF"); !off)
        return std::unexpected(off.error());
      auto changed = c.Exec(sql, args...);
      (void)c.ExecScript("PRAGMA foreign_keys = ON");
      return changed;
    });
    // ASSERT_TRUE leaves only this void helper, not the calling test, so the caller goes on after
    // a failure.
    ASSERT_TRUE(r) << r.error().message;
  }

  template <class... A>
  int64_t Count(const std::string& sql, const A&... args) {
    auto r = db_->With([&](Conn& c) { return c.QueryInt(sql, args...); });
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    // Returns -1 when the query fails or gives no value, so a failure cannot pass for a count of
    // 0.
    return r && *r ? **r : -1;
  }

 private:
  template <class... A>
  int64_t Insert(const std::string& sql, const A&... args) {
    auto id = db_->With([&](Conn& c) -> Result<int64_t> {
      auto r = c.Exec(sql, args...);
      if (!r) return std::unexpected(r.error());
      // LastInsertId is read in the same With() call as the insert, so it belongs to that insert's
      // connection.
      return c.LastInsertId();
    });
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id ? *id : 0;
  }

  // This is a reference to the fixture's member, so a LedgerRows must not outlive that member.
  const std::shared_ptr<Db>& db_;
};

}  // namespace tandi::testing
