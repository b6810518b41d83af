#include "modules/calendar/module.h"

namespace tandi::calendar {

std::vector<Migration> CalendarModule::Migrations() const {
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
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void CalendarModule::Bind(BindingTable& table) { (void)table; }

}  // namespace tandi::calendar
