/*
 * Compares, person by person, gifts received at the user's own events with gifts the user sent.
 * ListSummaries reads both sides grouped per (name, phone_clean) and merges them in memory.
 * GetPersonDetail lists one name's individual rows, and GetHintForName fetches the single latest
 * received gift. The readers depend on the column order of the SQL text, so a change to a SELECT
 * must be mirrored in its reader.
 */
#include "modules/matching/service.h"

#include <map>
#include <utility>

namespace tandi::matching {
namespace {

// Sets balance, status and one of its two texts (the list's long one or the detail's short one).
void SetStatus(PersonSummary& p, bool longText) {
  // A positive balance means more was received than sent: received 200000 and sent 50000 give
  // 150000 and "need_pay". Equal totals, including both zero, are "balanced" with the same text in
  // both forms.
  p.balance = p.receivedTotal - p.sentTotal;
  if (p.balance > 0) {
    p.status = "need_pay";
    p.statusText = longText ? "갚을 차례 (받음 > 보냄)" : "갚을 차례";
  } else if (p.balance < 0) {
    p.status = "receive_back";
    p.statusText = longText ? "받을 차례 (보냄 > 받음)" : "받을 차례";
  } else {
    p.status = "balanced";
    p.statusText = "균형 완료";
  }
}

bool PassesFilter(const PersonSummary& p, const std::string& filter) {
  if (filter == "need_pay") return p.balance > 0;
  if (filter == "receive_back") return p.balance < 0;
  if (filter == "balanced") return p.balance == 0;
  // Any other filter, such as "all", empty or unknown text, keeps every person.
  return true;
}

bool PassesSearch(const PersonSummary& p, const std::string& search) {
  if (search.empty()) return true;
  // Compares raw bytes against the phone as entered, not phoneClean, so "010-1111" finds a
  // hyphenated phone.
  return p.name.find(search) != std::string::npos || p.phone.find(search) != std::string::npos ||
         p.relationship.find(search) != std::string::npos;
}

struct GroupRow {
  std::string name, phone, phoneClean, relationship;
  int64_t count = 0, total = 0;
};

GroupRow ReadGroup(const Stmt& s) {
  // Field order follows the SELECT columns: name, phone, phone_clean, relationship, count, sum.
  return GroupRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4), s.Int(5)};
}

// One row per person of a side. Phone and relationship come from one row of the group.
constexpr const char* kReceivedGroups =
    "SELECT name, phone, phone_clean, relationship, COUNT(*), COALESCE(SUM(amount), 0) "
    "FROM received WHERE deleted_at IS NULL GROUP BY name, phone_clean";
constexpr const char* kSentGroups =
    "SELECT name, phone, phone_clean, relationship, COUNT(*), COALESCE(SUM(amount), 0) "
    "FROM sent WHERE deleted_at IS NULL GROUP BY name, phone_clean";

HistoryItem ReadHistory(const Stmt& s, const char* type) {
  // Reads the columns id, title, date, amount, method, notes; for sent rows the title column
  // carries the event type's name.
  return HistoryItem{type, s.Int(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4), s.Text(5)};
}

}  // namespace

void to_json(nlohmann::json& j, const PersonSummary& p) {
  j = nlohmann::json{{"name", p.name},
                     {"phone", p.phone},
                     {"phoneClean", p.phoneClean},
                     {"relationship", p.relationship},
                     {"receivedCount", p.receivedCount},
                     {"receivedTotal", p.receivedTotal},
                     {"sentCount", p.sentCount},
                     {"sentTotal", p.sentTotal},
                     {"balance", p.balance},
                     {"status", p.status},
                     {"statusText", p.statusText}};
}

void to_json(nlohmann::json& j, const HistoryItem& h) {
  j = nlohmann::json{
      {"type", h.type},           {"id", h.id},         {"eventTitle", h.eventTitle},
      {"eventDate", h.eventDate}, {"amount", h.amount}, {"paymentMethod", h.paymentMethod},
      {"notes", h.notes}};
}

void to_json(nlohmann::json& j, const PersonDetail& d) {
  j = nlohmann::json{{"summary", d.summary}, {"history", d.history}};
}

std::optional<std::vector<PersonSummary>> Service::ListSummaries(std::string filter,
                                                                 std::string search) {
  // Each side is its own read; a side that fails to read adds nothing.
  auto readSide = [&](const char* sql) {
    // A failed read is dropped without a report; when both sides fail, the result is nullopt, the
    // same as for an empty ledger.
    auto rows = db_->With([&](Conn& c) { return c.Query(sql, ReadGroup); });
    return rows ? std::move(*rows) : std::vector<GroupRow>{};
  };

  std::vector<PersonSummary> persons;
  // Maps an identity to an index into persons rather than a pointer, because push_back may move
  // the vector's elements.
  std::map<std::pair<std::string, std::string>, size_t> byIdentity;

  for (auto& row : readSide(kReceivedGroups)) {
    PersonSummary p;
    p.name = row.name;
    p.phone = row.phone;
    p.phoneClean = row.phoneClean;
    p.relationship = row.relationship;
    p.receivedCount = row.count;
    p.receivedTotal = row.total;
    byIdentity[{p.name, p.phoneClean}] = persons.size();
    persons.push_back(std::move(p));
  }

  // Sent groups join received persons only on an exact name and phone_clean match. The rest are
  // appended as sent-only persons with zero received.
  for (auto& row : readSide(kSentGroups)) {
    auto key = std::pair{row.name, row.phoneClean};
    auto found = byIdentity.find(key);
    if (found == byIdentity.end()) {
      PersonSummary p;
      p.name = row.name;
      p.phone = row.phone;
      p.phoneClean = row.phoneClean;
      p.relationship = row.relationship;
      found = byIdentity.emplace(key, persons.size()).first;
      persons.push_back(std::move(p));
    }
    PersonSummary& p = persons[found->second];
    // Assignment suffices, because the GROUP BY yields one row per identity on each side.
    p.sentCount = row.count;
    p.sentTotal = row.total;
    // The relationship of a person found on both sides stays the received side's.
    if (p.phone.empty() && !row.phone.empty()) {
      // Only an empty phone text is filled, since both rows already share phone_clean; for
      // example, an empty phone_clean takes the sent row's "없음".
      p.phone = row.phone;
      p.phoneClean = row.phoneClean;
    }
  }

  std::vector<PersonSummary> kept;
  for (auto& p : persons) {
    // Status must be set before filtering, which reads balance; persons is not read after this
    // loop, so its elements can be moved out.
    SetStatus(p, /*longText=*/true);
    if (PassesFilter(p, filter) && PassesSearch(p, search)) kept.push_back(std::move(p));
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

PersonDetail Service::GetPersonDetail(std::string name, std::string phoneClean) {
  PersonDetail d;
  d.summary.name = name;
  d.summary.phoneClean = phoneClean;

  // The phone condition applies only when a phone was given: an empty phoneClean gathers every
  // row of the name.
  const bool anyPhone = phoneClean.empty();
  // The flag binds to the first ? of (? OR r.phone_clean = ?), and true makes the phone test pass
  // for every row. The inner JOIN drops rows whose event no longer exists.
  auto received = db_->With([&](Conn& c) {
    return c.Query(
        "SELECT r.id, e.title, e.event_date, r.amount, r.payment_method, r.notes "
        "FROM received r JOIN my_event e ON e.id = r.my_event_id "
        "WHERE r.name = ? AND r.deleted_at IS NULL AND (? OR r.phone_clean = ?)",
        [](const Stmt& s) { return ReadHistory(s, "received"); }, name, anyPhone, phoneClean);
  });
  // Received items are appended before sent ones, so the history is grouped by side, not ordered
  // by date.
  if (received) {
    for (auto& item : *received) {
      d.summary.receivedCount++;
      d.summary.receivedTotal += item.amount;
      d.history.push_back(std::move(item));
    }
  }

  auto sent = db_->With([&](Conn& c) {
    // The JOIN to event_type drops a sent gift whose type was deleted, although ListSummaries,
    // which has no join, still counts it.
    return c.Query(
        "SELECT s.id, t.name, s.event_date, s.amount, s.payment_method, s.notes "
        "FROM sent s JOIN event_type t ON t.id = s.event_type_id "
        "WHERE s.name = ? AND s.deleted_at IS NULL AND (? OR s.phone_clean = ?)",
        [](const Stmt& s) { return ReadHistory(s, "sent"); }, name, anyPhone, phoneClean);
  });
  if (sent) {
    for (auto& item : *sent) {
      d.summary.sentCount++;
      d.summary.sentTotal += item.amount;
      d.history.push_back(std::move(item));
    }
  }

  // Totals are summed from the rows read, so a failed read leaves that side at zero. For example,
  // received 80000 and sent 100000 give -20000 and "receive_back".
  SetStatus(d.summary, /*longText=*/false);
  return d;
}

Result<std::string> Service::GetHintForName(std::string name, std::string phoneClean) {
  // An empty name answers with empty text without querying the database.
  if (name.empty()) return std::string();
  struct Latest {
    std::string date, title;
    int64_t amount;
  };
  const bool anyPhone = phoneClean.empty();
  auto rows = db_->With([&](Conn& c) {
    // Picks the latest by event_date text, which orders correctly for dates written as 2024-05-01;
    // deleted rows are excluded before the limit applies.
    return c.Query(
        "SELECT e.event_date, e.title, r.amount "
        "FROM received r JOIN my_event e ON e.id = r.my_event_id "
        "WHERE r.name = ? AND r.deleted_at IS NULL AND (? OR r.phone_clean = ?) "
        "ORDER BY e.event_date DESC LIMIT 1",
        [](const Stmt& s) {
          return Latest{s.Text(0), s.Text(1), s.Int(2)};
        },
        name, anyPhone, phoneClean);
  });
  // Unlike the list and the detail, this method passes a failed read up as an error.
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::string();
  const Latest& l = rows->front();
  // The amount as plain digits: the sentence is shown as typed, without separators.
  return "💡 " + name + " 님은 " + l.date + " '" + l.title + "'에 " + std::to_string(l.amount) +
         "원을 내셨습니다.";
}

}  // namespace tandi::matching
