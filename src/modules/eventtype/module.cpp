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
  // Runs after every module's schema steps, so the settings table holding the flag exists.
  return service_.SeedDefaults();
}

void EventtypeModule::Bind(BindingTable& table) {
  table.Add("eventtype.Service.List", &service_, &Service::List);
  table.Add("eventtype.Service.Create", &service_, &Service::Create);
  table.Add("eventtype.Service.Update", &service_, &Service::Update);
  table.Add("eventtype.Service.Reorder", &service_, &Service::Reorder);
  table.Add("eventtype.Service.Delete", &service_, &Service::Delete);
}

}  // namespace tandi::eventtype
