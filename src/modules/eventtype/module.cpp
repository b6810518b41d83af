#include "modules/eventtype/module.h"

namespace tandi::eventtype {

std::vector<Migration> EventtypeModule::Migrations() const {
  // A plain CREATE TABLE: the version record alone keeps it from running twice.
  return {{"", 1, "경조사 종류(탭) 테이블 생성",
           "CREATE TABLE event_type ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " name TEXT NOT NULL UNIQUE,"
           " icon TEXT NOT NULL DEFAULT '🎉',"
           " color TEXT NOT NULL DEFAULT '#E86343',"
           " sort_order INTEGER NOT NULL DEFAULT 0,"
           " is_hidden INTEGER NOT NULL DEFAULT 0,"
           " created_at TEXT NOT NULL,"
           " updated_at TEXT NOT NULL)"}};
}

Status EventtypeModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void EventtypeModule::Bind(BindingTable& table) { (void)table; }

}  // namespace tandi::eventtype
