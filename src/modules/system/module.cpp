/*
 * On Init, wires the system service to the context's database, bus and paths, and binds its three
 * calls under "system.Service" names; SetInitError forwards to the service.
 */
#include "modules/system/module.h"

namespace tandi::system {

Status SystemModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus, ctx.paths);
  return Ok();
}

void SystemModule::Bind(BindingTable& table) {
  table.Add("system.Service.GetInfo", &service_, &Service::GetInfo);
  table.Add("system.Service.Ping", &service_, &Service::Ping);
  table.Add("system.Service.Navigate", &service_, &Service::Navigate);
}

void SystemModule::SetInitError(std::optional<Paths> paths, Error error) {
  service_.SetInitError(std::move(paths), std::move(error));
}

}  // namespace tandi::system
