#include "modules/settings/module.h"

namespace tandi::settings {

std::vector<Migration> SettingsModule::Migrations() const {
  // A plain CREATE TABLE: the version record alone keeps it from running twice.
  return {{"", 1, "설정 테이블 생성",
           "CREATE TABLE setting ("
           " key TEXT PRIMARY KEY,"
           " value TEXT NOT NULL,"
           " updated_at TEXT NOT NULL)"}};
}

Status SettingsModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return service_.SeedDefaults();
}

void SettingsModule::Bind(BindingTable& table) {
  table.Add("settings.Service.GetAll", &service_, &Service::GetAll);
  table.Add("settings.Service.Get", &service_, &Service::Get);
  table.Add("settings.Service.Set", &service_, &Service::Set);
}

}  // namespace tandi::settings
