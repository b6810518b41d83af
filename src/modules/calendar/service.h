// The calendar link: its configuration, the sync that refreshes the cache of upcoming family
// events, the cached events, and opening web addresses in the user's browser.
//
// The configuration lives in `calendar_config` (key/value); the API key and the private iCal
// address are stored sealed (platform/credentials) and never logged. A sync fetches one feed
// (ical_reader / api_reader) and replaces `calendar_events_cache` whole in one transaction;
// only a successful sync writes "last_sync_at" / "last_sync_msg".
//
// Thread-safety: every method may run concurrently. One lock serialises SaveConfig (also the
// save inside a sync); fetching and the cache transaction run outside it, so two overlapping
// syncs are possible and the one that commits last wins. Every method answers an error (or, for
// GetConfig, the defaults) once the database is closed, so a late background sync gives up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"
#include "modules/calendar/api_reader.h"
#include "modules/calendar/calendar_event.h"
#include "modules/calendar/http_fetch.h"
#include "platform/credentials/sealed_box.h"

namespace tandi::calendar {

struct SyncConfig {
  std::string mode = "none";  // "none", "ical" or "api"
  std::string icalUrl;
  std::string apiKey;
  std::string calendarId = "primary";
  std::string lastSyncAt;   // YYYY-MM-DD HH:MM:SS local
  std::string lastSyncMsg;
  int64_t syncCount = 0;    // cache rows (GetConfig) or events fetched (a sync)
};

// {"mode", "icalUrl", "apiKey", "calendarId", "lastSyncAt", "lastSyncMsg", "syncCount"}
void to_json(nlohmann::json& j, const SyncConfig& c);

// Opens a web address in the browser; the default starts xdg-open.
using UrlLauncher = std::function<Status(const std::string& url)>;

struct ServiceOptions {
  std::string keyPath;                                  // empty: ~/.config/tandi/credential.key
  std::string apiBase = std::string(kCalendarApiBase);  // the events API host
  std::chrono::milliseconds requestLimit{10000};        // per request, everything included
  std::chrono::milliseconds startupDelay{1500};         // before the start-up sync
  Clock clock = SystemClock();                          // "now" and "today"
  UrlLauncher launcher;                                 // empty: xdg-open
};

class Service {
 public:
  Service(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, ServiceOptions options = {});

  // The stored configuration over the defaults, and the number of cached rows. Never fails:
  // what cannot be read keeps its default.
  SyncConfig GetConfig();
  // Stores the four values (mode "" → "none"; addresses and key trimmed and sealed; calendar
  // ID "" → "primary", then trimmed) in one transaction, then publishes
  // "calendar.config.updated" with the stored mode.
  Status SaveConfig(std::string mode, std::string icalUrl, std::string apiKey,
                    std::string calendarId);
  // Fetches with the given values; on success saves them, replaces the cache, writes the
  // last-sync keys and publishes "calendar.synced" with the number of events fetched.
  // A failure changes nothing.
  Result<SyncConfig> TestAndSync(std::string mode, std::string icalUrl, std::string apiKey,
                                 std::string calendarId);
  // TestAndSync with the stored configuration; an error when no link is configured.
  Result<SyncConfig> SyncNow();
  // Cached events from today on (at most 20, by date) with their D-day; empty in mode "none".
  Result<std::vector<CalendarEvent>> GetCachedEvents();
  // Hands an http(s) address to the desktop's browser; refuses anything else.
  Status OpenURL(std::string url);

  // Starts the start-up sync on a detached thread after the configured delay. The thread owns
  // what it uses; once the database is closed it does nothing. Result and error are dropped.
  static void StartDelayedSync(std::shared_ptr<Service> service);

 private:
  Result<std::vector<CalendarEvent>> Fetch(const std::string& mode, const std::string& icalUrl,
                                           const std::string& apiKey,
                                           const std::string& calendarId);
  void ReplaceCache(const std::vector<CalendarEvent>& events, const std::string& stamp,
                    const std::string& message);

  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  ServiceOptions options_;
  HttpClient http_;
  credentials::SealedBox box_;
  std::mutex saveMu_;
};

}  // namespace tandi::calendar
