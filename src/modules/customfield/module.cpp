/*
 * Plugs the custom-field feature into the program: one schema migration for field definitions and
 * their per-record values, wiring of the service to the database and bus at Init, and seven
 * service methods published to the binding table.
 */
#include "modules/customfield/module.h"

namespace tandi::customfield {

// A single version-1 migration: deleting a field cascades to its values, and the (field_id,
// record_id) key allows one value per field and record.
std::vector<Migration> CustomfieldModule::Migrations() const {
  return {{"", 1, "사용자 추가 항목 및 값 테이블 생성",
           "CREATE TABLE IF NOT EXISTS custom_field ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " target_menu TEXT NOT NULL,"
           " field_name TEXT NOT NULL,"
           " field_type TEXT NOT NULL DEFAULT 'text',"
           " sort_order INTEGER NOT NULL DEFAULT 0,"
           " created_at TEXT NOT NULL);"
           "CREATE TABLE IF NOT EXISTS custom_field_value ("
           " field_id INTEGER NOT NULL REFERENCES custom_field(id) ON DELETE CASCADE,"
           " record_id INTEGER NOT NULL,"
           " val TEXT NOT NULL DEFAULT '',"
           " PRIMARY KEY (field_id, record_id));"}};
}

Status CustomfieldModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

// Each name maps to the member of the same name on service_.
void CustomfieldModule::Bind(BindingTable& table) {
  table.Add("customfield.Service.ListFields", &service_, &Service::ListFields);
  table.Add("customfield.Service.CreateField", &service_, &Service::CreateField);
  table.Add("customfield.Service.DeleteField", &service_, &Service::DeleteField);
  table.Add("customfield.Service.GetValuesForRecord", &service_, &Service::GetValuesForRecord);
  table.Add("customfield.Service.GetValuesForRecords", &service_, &Service::GetValuesForRecords);
  table.Add("customfield.Service.SaveValue", &service_, &Service::SaveValue);
  table.Add("customfield.Service.SaveValuesForRecord", &service_, &Service::SaveValuesForRecord);
}

}  // namespace tandi::customfield
