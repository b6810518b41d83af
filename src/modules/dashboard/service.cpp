/*
 * Builds the home page summary from separate database reads: the totals of both ledgers, upcoming
 * sent gifts merged with calendar cache entries, the latest entries of both ledgers, and each
 * visible event type's share of the money sent. ReadInto runs every read on its own, so a failure
 * leaves only that part at its default value. Upcoming dates are turned into day counts on the
 * local calendar through a strict YYYY-MM-DD parser, then sorted and cut. The to_json functions
 * give the wire form that the binding returns.
 */
#include "modules/dashboard/service.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace tandi::dashboard {
namespace {

// The merged list of up to 10 sent gifts and 10 calendar entries is cut to this many.
constexpr size_t kUpcomingKept = 6;

// Reads "YYYY-MM-DD" strictly: four, two and two digits and a date that exists.
std::optional<std::chrono::sys_days> ParseDate(const std::string& text) {
  // Length and dash positions come first, so "2025-3-11" (nine characters) and "2025-03-11T00:00"
  // are both rejected here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](size_t from, size_t len, int& out) {
    // Checking for digits first means a sign or a space never reaches from_chars.
    for (size_t i = from; i < from + len; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    std::from_chars(text.data() + from, text.data() + from + len, out);
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(m)},
                                  std::chrono::day{unsigned(d)}};
  // Out-of-range parts fail here: "2025-02-30" and a month of 00 are both rejected.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

// Runs one read on its own; a failure leaves `out` untouched.
template <class T, class F>
void ReadInto(Db& db, T& out, F&& read) {
  // The lambda's result is converted to Result<T>; on error, out keeps whatever it already held,
  // which is the default for a fresh SummaryData.
  auto r = db.With([&](Conn& c) -> Result<T> { return read(c); });
  if (r) out = std::move(*r);
}

struct Totals {
  int64_t amount = 0;
  int64_t count = 0;
};

Result<Totals> ReadTotals(Conn& c, const char* sql) {
  auto rows = c.Query(sql, [](const Stmt& s) { return Totals{s.Int(0), s.Int(1)}; });
  if (!rows) return std::unexpected(rows.error());
  // An aggregate without GROUP BY returns one row, but an empty result would still give zeros.
  return rows->empty() ? Totals{} : rows->front();
}

}  // namespace

// Example: from "2025-03-10" to "2025-12-25" gives 290, and to "2025-03-09" gives -1. An invalid
// value on either side gives 0.
int64_t DaysBetween(const std::string& today, const std::string& date) {
  auto from = ParseDate(today);
  auto to = ParseDate(date);
  if (!from || !to) return 0;
  return (*to - *from).count();
}

void to_json(nlohmann::json& j, const MonthlyStat& m) {
  j = nlohmann::json{
      {"month", m.month}, {"receivedAmount", m.receivedAmount}, {"sentAmount", m.sentAmount}};
}

void to_json(nlohmann::json& j, const CategoryStat& c) {
  j = nlohmann::json{{"name", c.name}, {"icon", c.icon}, {"amount", c.amount}, {"count", c.count}};
}

void to_json(nlohmann::json& j, const RecentItem& r) {
  j = nlohmann::json{{"type", r.type},
                     {"name", r.name},
                     {"eventTitle", r.eventTitle},
                     {"eventTypeIcon", r.eventTypeIcon},
                     {"eventDate", r.eventDate},
                     {"amount", r.amount},
                     {"attendance", r.attendance},
                     {"createdAt", r.createdAt}};
}

void to_json(nlohmann::json& j, const UpcomingItem& u) {
  j = nlohmann::json{{"id", u.id},
                     {"name", u.name},
                     {"eventTitle", u.eventTitle},
                     {"eventTypeIcon", u.eventTypeIcon},
                     {"eventDate", u.eventDate},
                     {"daysLeft", u.daysLeft},
                     {"amount", u.amount},
                     {"source", u.source}};
}

void to_json(nlohmann::json& j, const SummaryData& s) {
  // Each list starts as an explicit empty array, so every key is present as [] even when nothing
  // is pushed.
  j = nlohmann::json::object();
  j["totalReceivedAmount"] = s.totalReceivedAmount;
  j["totalReceivedCount"] = s.totalReceivedCount;
  j["totalSentAmount"] = s.totalSentAmount;
  j["totalSentCount"] = s.totalSentCount;
  j["netBalance"] = s.netBalance;
  j["needPayCount"] = s.needPayCount;
  j["needPayTotal"] = s.needPayTotal;
  j["upcomingCount"] = s.upcomingCount;
  j["monthly"] = nlohmann::json::array();
  for (const auto& m : s.monthly) j["monthly"].push_back(m);
  j["categories"] = nlohmann::json::array();
  for (const auto& c : s.categories) j["categories"].push_back(c);
  j["recentEvents"] = nlohmann::json::array();
  for (const auto& r : s.recentEvents) j["recentEvents"].push_back(r);
  j["upcomingEvents"] = nlohmann::json::array();
  for (const auto& u : s.upcomingEvents) j["upcomingEvents"].push_back(u);
}

SummaryData Service::GetSummary() {
  SummaryData s;
  // Requires Wire to have run, since db_ is dereferenced without a check.
  Db& db = *db_;

  // 1-3. Totals over live rows; a received gift counts whatever its event's state.
  Totals received, sent;
  ReadInto(db, received, [](Conn& c) {
    return ReadTotals(c,
                      "SELECT COALESCE(SUM(amount), 0), COUNT(*) FROM received "
                      "WHERE deleted_at IS NULL");
  });
  ReadInto(db, sent, [](Conn& c) {
    return ReadTotals(
        c, "SELECT COALESCE(SUM(amount), 0), COUNT(*) FROM sent WHERE deleted_at IS NULL");
  });
  s.totalReceivedAmount = received.amount;
  s.totalReceivedCount = received.count;
  s.totalSentAmount = sent.amount;
  s.totalSentCount = sent.count;
  // Can be negative. Example: 150000 received minus 230000 sent gives -80000.
  s.netBalance = s.totalReceivedAmount - s.totalSentAmount;

  // 4. Today on the local calendar; dates compare as text.
  const std::string today = LocalDate(clock_());

  // 5. Sent gifts still to come.
  std::vector<UpcomingItem> futureSent, calendar;
  // Includes gifts dated today. The LEFT JOIN keeps gifts whose type row is gone and gives them
  // the defaults "기타" and "💌". Each of the two reads is capped at 10 rows before the merge.
  ReadInto(db, futureSent, [&](Conn& c) {
    return c.Query(
        "SELECT s.id, s.name, COALESCE(t.name, '기타'), COALESCE(t.icon, '💌'), s.event_date, "
        "s.amount FROM sent s LEFT JOIN event_type t ON t.id = s.event_type_id "
        "WHERE s.deleted_at IS NULL AND s.event_date >= ? ORDER BY s.event_date ASC LIMIT 10",
        [](const Stmt& r) {
          UpcomingItem u;
          u.id = r.Int(0);
          u.name = r.Text(1);
          u.eventTitle = r.Text(2);
          u.eventTypeIcon = r.Text(3);
          u.eventDate = r.Text(4);
          u.amount = r.Int(5);
          u.source = "local";
          return u;
        },
        today);
  });

  // 6. Coming entries of the calendar cache.
  ReadInto(db, calendar, [&](Conn& c) {
    // The id column is not read, so id stays 0. The title becomes name and the location, or ''
    // when it is null, becomes eventTitle. The source is "google" whatever the row's own source
    // column says.
    return c.Query(
        "SELECT id, title, event_date, COALESCE(location, ''), source "
        "FROM calendar_events_cache WHERE event_date >= ? ORDER BY event_date ASC LIMIT 10",
        [](const Stmt& r) {
          UpcomingItem u;
          u.name = r.Text(1);
          u.eventDate = r.Text(2);
          u.eventTitle = r.Text(3);
          u.eventTypeIcon = "📅";
          u.source = "google";
          return u;
        },
        today);
  });

  // 7-8. Days left on the local calendar, nearest first, six kept.
  std::vector<UpcomingItem> upcoming = std::move(futureSent);
  upcoming.insert(upcoming.end(), std::make_move_iterator(calendar.begin()),
                  std::make_move_iterator(calendar.end()));
  // A date that is not strict YYYY-MM-DD gets 0 and sorts among today's items.
  for (auto& u : upcoming) u.daysLeft = DaysBetween(today, u.eventDate);
  // The sort is stable and sent gifts were appended first, so on equal days they stay ahead of
  // calendar entries. Within each source the query's date order is kept.
  std::stable_sort(
      upcoming.begin(), upcoming.end(),
      [](const UpcomingItem& a, const UpcomingItem& b) { return a.daysLeft < b.daysLeft; });
  // Example: sent gifts every third day from today and calendar entries every third day from
  // tomorrow keep days 0, 1, 3, 4, 6 and 7.
  if (upcoming.size() > kUpcomingKept) upcoming.resize(kUpcomingKept);
  s.upcomingCount = static_cast<int64_t>(upcoming.size());
  s.upcomingEvents = std::move(upcoming);

  // 9. The latest entries of both ledgers; gifts of an event in the trash are left out.
  ReadInto(db, s.recentEvents, [](Conn& c) {
    // A received gift takes its event's title and date and needs a live event row through the
    // inner JOIN. A sent gift uses its own date, its type name as the title, and an attendance
    // text derived from attended. ORDER BY 5 and 8 are the event date, then created_at, both
    // newest first.
    return c.Query(
        "SELECT 'received', r.name, e.title, COALESCE(t.icon, '🎎'), e.event_date, r.amount, "
        "r.attendance, r.created_at "
        "FROM received r JOIN my_event e ON e.id = r.my_event_id "
        "LEFT JOIN event_type t ON t.id = e.event_type_id "
        "WHERE r.deleted_at IS NULL AND e.deleted_at IS NULL "
        "UNION ALL "
        "SELECT 'sent', s.name, COALESCE(t.name, '기타'), COALESCE(t.icon, '💌'), s.event_date, "
        "s.amount, CASE WHEN s.attended = 1 THEN '직접 참석' ELSE '불참 송금' END, s.created_at "
        "FROM sent s LEFT JOIN event_type t ON t.id = s.event_type_id "
        "WHERE s.deleted_at IS NULL "
        "ORDER BY 5 DESC, 8 DESC LIMIT 8",
        [](const Stmt& r) {
          return RecentItem{r.Text(0), r.Text(1), r.Text(2), r.Text(3),
                            r.Text(4), r.Int(5),  r.Text(6), r.Text(7)};
        });
  });

  // 10. Every visible event type with its share of the money sent; types with nothing sent
  // come last.
  ReadInto(db, s.categories, [](Conn& c) {
    // The deleted_at condition sits in the ON clause, so a type whose sent rows are all deleted is
    // still listed. COUNT(s.id) = 0 is 0 or 1, so types with no sent rows sort last, while a type
    // whose gifts sum to 0 stays ahead of them. Ties go by sort_order, then id.
    return c.Query(
        "SELECT t.name, t.icon, COALESCE(SUM(s.amount), 0), COUNT(s.id) "
        "FROM event_type t LEFT JOIN sent s ON s.event_type_id = t.id AND s.deleted_at IS NULL "
        "WHERE t.is_hidden = 0 GROUP BY t.id "
        "ORDER BY COUNT(s.id) = 0, COALESCE(SUM(s.amount), 0) DESC, t.sort_order, t.id",
        [](const Stmt& r) {
          return CategoryStat{r.Text(0), r.Text(1), r.Int(2), r.Int(3)};
        });
  });

  return s;
}

}  // namespace tandi::dashboard
