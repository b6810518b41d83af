/*
 * Declares the module's schema, binds the six Service methods under "calendar.Service." names, and
 * starts the delayed sync on start-up. Init must create the service before Bind; otherwise every
 * name is bound to the same failure.
 */
#include "modules/calendar/module.h"

namespace tandi::calendar {

std::vector<Migration> CalendarModule::Migrations() const {
  // Both tables use IF NOT EXISTS, so running the script on a database that already has them
  // changes nothing.
  return {{"", 1, "캘린더 설정 및 캐시 테이블 생성",
           "CREATE TABLE IF NOT EXISTS calendar_config ("
           " key TEXT PRIMARY KEY,"
           " value TEXT NOT NULL);"
           "CREATE TABLE IF NOT EXISTS calendar_events_cache ("
           " id TEXT PRIMARY KEY,"
           " title TEXT NOT NULL,"
           " event_date TEXT NOT NULL,"
           " location TEXT,"
           " description TEXT,"
           " source TEXT NOT NULL,"
           " updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);"}};
}

Status CalendarModule::Init(const Context& ctx) {
  service_ = std::make_shared<Service>(ctx.db, ctx.bus, options_);
  return Ok();
}

void CalendarModule::Bind(BindingTable& table) {
  static constexpr const char* kMethods[] = {"GetConfig",   "SaveConfig",      "TestAndSync",
                                             "SyncNow",     "GetCachedEvents", "OpenURL"};
  if (!service_) {
    // Only reachable when Bind is called without a successful Init: answer, never crash.
    for (const char* m : kMethods) {
      table.AddRaw(std::string("calendar.Service.") + m, [](const nlohmann::json&) {
        return Result<nlohmann::json>(Fail("캘린더 기능이 준비되지 않았습니다."));
      });
    }
    return;
  }
  // Binds a plain pointer; the module's service_ keeps the Service alive.
  Service* s = service_.get();
  table.Add("calendar.Service.GetConfig", s, &Service::GetConfig);
  table.Add("calendar.Service.SaveConfig", s, &Service::SaveConfig);
  table.Add("calendar.Service.TestAndSync", s, &Service::TestAndSync);
  table.Add("calendar.Service.SyncNow", s, &Service::SyncNow);
  table.Add("calendar.Service.GetCachedEvents", s, &Service::GetCachedEvents);
  table.Add("calendar.Service.OpenURL", s, &Service::OpenURL);
}

void CalendarModule::OnStartup(Shell* shell) {
  (void)shell;
  // Passes the shared pointer so the sync thread can hold the Service; a null service_ is handled
  // inside StartDelayedSync.
  Service::StartDelayedSync(service_);
}

}  // namespace tandi::calendar
