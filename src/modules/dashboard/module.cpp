/*
 * Wires the dashboard service to the context's database and bus, then exposes GetSummary through
 * the binding table.
 */
#include "modules/dashboard/module.h"

namespace tandi::dashboard {

Status DashboardModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void DashboardModule::Bind(BindingTable& table) {
  table.Add("dashboard.Service.GetSummary", &service_, &Service::GetSummary);
}

}  // namespace tandi::dashboard
