#include "modules/trash/module.h"

namespace tandi::trash {

Status TrashModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  // Trash is the last module, so every other module is ready. Entries older than the
  // trash_days setting are cleared for good, as the settings page promises. This runs before
  // the page is connected, so nothing is announced; a failure changes nothing (one
  // transaction) and does not hold up the start.
  (void)service_.PurgeExpired();
  return Ok();
}

void TrashModule::Bind(BindingTable& table) {
  table.Add("trash.Service.List", &service_, &Service::List);
  table.Add("trash.Service.GetCount", &service_, &Service::GetCount);
  table.Add("trash.Service.Restore", &service_, &Service::Restore);
  table.Add("trash.Service.RestoreAll", &service_, &Service::RestoreAll);
  table.Add("trash.Service.Purge", &service_, &Service::Purge);
  table.Add("trash.Service.PurgeAll", &service_, &Service::PurgeAll);
}

}  // namespace tandi::trash
