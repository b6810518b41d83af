/*
 * Implements the calendar service over two tables. calendar_config holds key/value pairs, with the
 * iCal address and API key sealed by box_; calendar_events_cache holds the last fetched events.
 * TestAndSync validates, fetches through the iCal or API reader, saves the settings, replaces the
 * cache and publishes on the bus. SyncNow repeats this with the stored settings, and
 * StartDelayedSync runs SyncNow once on a detached thread. SaveConfig serialises itself with
 * saveMu_.
 */
#include "modules/calendar/service.h"

#include <fmt/format.h>

#include <thread>

#include "modules/calendar/ical_reader.h"
#include "platform/url_opener/url_opener.h"

namespace tandi::calendar {
namespace {

// An existing key gets the new value, so each key keeps exactly one row.
constexpr const char* kUpsertConfig =
    "INSERT INTO calendar_config (key, value) VALUES (?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Days from `today` to `date` (both YYYY-MM-DD); nullopt when `date` is not a valid date.
std::optional<int> DaysUntil(std::string_view today, std::string_view date) {
  // Accepts only "YYYY-MM-DD" with digits; ymd.ok() then rejects dates such as "2025-02-30".
  auto parse = [](std::string_view s) -> std::optional<std::chrono::sys_days> {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int v[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8}, lens[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k) {
      for (size_t i = starts[k]; i < starts[k] + lens[k]; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v[k] = v[k] * 10 + (s[i] - '0');
      }
    }
    std::chrono::year_month_day ymd{std::chrono::year(v[0]),
                                    std::chrono::month(static_cast<unsigned>(v[1])),
                                    std::chrono::day(static_cast<unsigned>(v[2]))};
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd);
  };
  auto from = parse(today), to = parse(date);
  if (!from || !to) return std::nullopt;
  // For example, today 2025-03-10 and date 2025-03-20 gives 10.
  return static_cast<int>((*to - *from).count());
}

// A prepared statement of our own, because it is reset and reused for every event.
using RawStmt = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

void BindText(sqlite3_stmt* st, int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite keep its own copy, and the explicit length binds the whole
  // string.
  sqlite3_bind_text64(st, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

void to_json(nlohmann::json& j, const SyncConfig& c) {
  j = nlohmann::json{{"mode", c.mode},
                     {"icalUrl", c.icalUrl},
                     {"apiKey", c.apiKey},
                     {"calendarId", c.calendarId},
                     {"lastSyncAt", c.lastSyncAt},
                     {"lastSyncMsg", c.lastSyncMsg},
                     {"syncCount", c.syncCount}};
}

Service::Service(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, ServiceOptions options)
    : db_(std::move(db)),
      bus_(std::move(bus)),
      options_(std::move(options)),
      http_(options_.requestLimit),
      box_(options_.keyPath) {}

SyncConfig Service::GetConfig() {
  SyncConfig cfg;
  // A failed query leaves every field at its default; unknown keys are ignored.
  auto rows = db_->With([](Conn& c) {
    return c.Query("SELECT key, value FROM calendar_config", [](const Stmt& s) {
      return std::pair<std::string, std::string>{s.Text(0), s.Text(1)};
    });
  });
  if (rows) {
    for (const auto& [key, value] : *rows) {
      if (key == "mode") {
        cfg.mode = value;
      } else if (key == "ical_url" || key == "api_key") {
        // A value that cannot be unsealed (key file replaced) is skipped like an unreadable row.
        auto plain = box_.Open(value);
        if (plain) (key == "ical_url" ? cfg.icalUrl : cfg.apiKey) = *plain;
      } else if (key == "calendar_id") {
        // An empty stored id leaves SyncConfig's default, so an all-blank id saved by SaveConfig
        // reads back as that default.
        if (!value.empty()) cfg.calendarId = value;
      } else if (key == "last_sync_at") {
        cfg.lastSyncAt = value;
      } else if (key == "last_sync_msg") {
        cfg.lastSyncMsg = value;
      }
    }
  }
  auto count = db_->With(
      [](Conn& c) { return c.QueryInt("SELECT count(*) FROM calendar_events_cache"); });
  // The count is a nested result; a failure or a zero keeps the default.
  if (count && *count) cfg.syncCount = **count;
  return cfg;
}

Status Service::SaveConfig(std::string mode, std::string icalUrl, std::string apiKey,
                           std::string calendarId) {
  std::lock_guard lock(saveMu_);
  // An empty mode is stored as "none", which SyncNow and GetCachedEvents treat as "no link".
  std::string storedMode = mode.empty() ? "none" : mode;
  auto sealedUrl = box_.Seal(TrimSpace(icalUrl));
  if (!sealedUrl) return Wrap("자격 증명을 보호하지 못했습니다: ", sealedUrl.error());
  auto sealedKey = box_.Seal(TrimSpace(apiKey));
  if (!sealedKey) return Wrap("자격 증명을 보호하지 못했습니다: ", sealedKey.error());
  // The default is applied before trimming, so "  " is stored as an empty id, not as "primary".
  std::string storedId = TrimSpace(calendarId.empty() ? std::string("primary") : calendarId);

  // The four keys are written together; the first failing upsert's error becomes the result.
  auto st = db_->Transaction([&](Conn& c) -> Status {
    const std::pair<const char*, const std::string*> values[] = {
        {"mode", &storedMode},
        {"ical_url", &*sealedUrl},
        {"api_key", &*sealedKey},
        {"calendar_id", &storedId}};
    for (const auto& [key, value] : values) {
      if (auto w = c.Exec(kUpsertConfig, key, *value); !w) return std::unexpected(w.error());
    }
    return Ok();
  });
  if (!st) return st;
  // Published only after the write succeeded, carrying the stored mode.
  bus_->Publish("calendar", "calendar.config.updated", storedMode);
  return Ok();
}

Result<std::vector<CalendarEvent>> Service::Fetch(const std::string& mode,
                                                  const std::string& icalUrl,
                                                  const std::string& apiKey,
                                                  const std::string& calendarId) {
  TimePoint now = options_.clock();
  // The API reader takes the time point; the iCal reader takes only the local date for its filter.
  if (mode == "api") return fetchFromAPI(http_, options_.apiBase, apiKey, calendarId, now);
  return fetchFromIcal(http_, icalUrl, LocalDate(now));
}

Result<SyncConfig> Service::TestAndSync(std::string mode, std::string icalUrl, std::string apiKey,
                                        std::string calendarId) {
  // No link: nothing is fetched, and the stored settings are returned.
  if (mode.empty() || mode == "none") return GetConfig();
  // The checks and the fetch use the values as given; only the stored copies are trimmed.
  if (mode == "api") {
    if (apiKey.empty()) return Fail("Google Calendar API Key를 입력해주세요.");
    if (calendarId.empty()) calendarId = "primary";
  } else if (mode == "ical") {
    if (icalUrl.empty()) return Fail("iCal 비공개 URL을 입력해주세요.");
  } else {
    return Fail(fmt::format("지원하지 않는 연동 방식입니다: {}", mode));
  }

  auto events = Fetch(mode, icalUrl, apiKey, calendarId);
  // A failed fetch leaves the stored settings and the cache untouched.
  if (!events) return std::unexpected(events.error());

  const int64_t fetched = static_cast<int64_t>(events->size());
  const std::string stamp = LocalDateTime(options_.clock());
  const std::string message = fmt::format("성공: 경조사 관련 일정 {}건을 가져왔습니다.", fetched);
  (void)SaveConfig(mode, icalUrl, apiKey, calendarId);  // a failed save does not fail the sync
  ReplaceCache(*events, stamp, message);
  bus_->Publish("calendar", "calendar.synced", fetched);

  SyncConfig cfg = GetConfig();
  // Filled from this sync rather than read back, so the answer matches the fetch even if
  // ReplaceCache wrote nothing.
  cfg.syncCount = fetched;
  cfg.lastSyncAt = stamp;
  cfg.lastSyncMsg = message;
  return cfg;
}

// Empties the cache, inserts the events with one statement and writes the last-sync keys, in
// one transaction. Failures are not reported: an event that cannot be inserted (an id already
// inserted in this sync) is skipped; when the transaction cannot begin nothing changes.
void Service::ReplaceCache(const std::vector<CalendarEvent>& events, const std::string& stamp,
                           const std::string& message) {
  (void)db_->With([&](Conn& c) -> Status {
    // If BEGIN fails, nothing is written.
    if (!c.ExecScript("BEGIN")) return Ok();
    (void)c.ExecScript("DELETE FROM calendar_events_cache");

    sqlite3_stmt* prepared = nullptr;
    const char* sql =
        "INSERT INTO calendar_events_cache "
        "(id, title, event_date, location, description, source, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(c.raw(), sql, -1, &prepared, nullptr) == SQLITE_OK) {
      RawStmt insert(prepared, sqlite3_finalize);
      for (const auto& e : events) {
        BindText(prepared, 1, e.id);
        BindText(prepared, 2, e.title);
        BindText(prepared, 3, e.eventDate);
        BindText(prepared, 4, e.location);
        BindText(prepared, 5, e.description);
        BindText(prepared, 6, e.source);
        BindText(prepared, 7, stamp);
        (void)sqlite3_step(prepared);
        // The one statement is reset and rebound for each event; all seven parameters are set each
        // time, so no value carries over.
        sqlite3_reset(prepared);
      }
    } else if (prepared) {
      sqlite3_finalize(prepared);
    }

    (void)c.Exec(
        "INSERT INTO calendar_config (key, value) VALUES ('last_sync_at', ?), ('last_sync_msg', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        stamp, message);
    // ROLLBACK after a failed COMMIT keeps the connection from staying inside an open transaction.
    if (!c.ExecScript("COMMIT")) (void)c.ExecScript("ROLLBACK");
    return Ok();
  });
}

Result<SyncConfig> Service::SyncNow() {
  SyncConfig cfg = GetConfig();
  // SyncNow needs a stored mode; it never falls back to "none" quietly.
  if (cfg.mode.empty() || cfg.mode == "none") {
    return Fail("구글 캘린더 연동이 설정되어 있지 않습니다. 설정에서 먼저 연동해 주세요.");
  }
  return TestAndSync(cfg.mode, cfg.icalUrl, cfg.apiKey, cfg.calendarId);
}

Result<std::vector<CalendarEvent>> Service::GetCachedEvents() {
  std::vector<CalendarEvent> out;
  // An unlinked calendar returns an empty list, even if cache rows remain.
  if (GetConfig().mode == "none") return out;
  const std::string today = LocalDate(options_.clock());
  auto rows = db_->With([&](Conn& c) {
    // Returns at most 20 events from today on, earliest first; plain text comparison works because
    // dates are YYYY-MM-DD.
    return c.Query(
        "SELECT id, title, event_date, location, description, source FROM calendar_events_cache "
        "WHERE event_date >= ? ORDER BY event_date ASC LIMIT 20",
        [](const Stmt& s) {
          return CalendarEvent{s.Text(0), s.Text(1), s.Text(2), 0, s.Text(3), s.Text(4), s.Text(5)};
        },
        today);
  });
  if (!rows) return std::unexpected(rows.error());
  for (auto& e : *rows) {
    // An unparsable stored date gives dDay 0.
    e.dDay = DaysUntil(today, e.eventDate).value_or(0);
    out.push_back(std::move(e));
  }
  return out;
}

Status Service::OpenURL(std::string url) {
  // Checked before either the launcher or the browser is used.
  if (!url_opener::IsWebAddress(url)) {
    return Fail("http 또는 https로 시작하는 웹 주소만 열 수 있습니다.");
  }
  // When options_.launcher is set, it is used instead of the system browser.
  Status st = options_.launcher ? options_.launcher(url) : url_opener::OpenInBrowser(url);
  if (!st) return Wrap("웹 브라우저를 열 수 없습니다: ", st.error());
  return Ok();
}

void Service::StartDelayedSync(std::shared_ptr<Service> service) {
  if (!service) return;
  try {
    // The lambda holds its own shared_ptr, so the Service lives until the thread ends.
    std::thread([service] {
      std::this_thread::sleep_for(service->options_.startupDelay);
      // The program may have shut down meanwhile: then leave the closed database alone.
      if (!service->db_ || !service->db_->IsOpen()) return;
      (void)service->SyncNow();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the start-up sync is skipped, as its result would be dropped anyway.
  }
}

}  // namespace tandi::calendar
