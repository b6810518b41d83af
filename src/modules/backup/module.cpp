#include "modules/backup/module.h"

namespace tandi::backup {

Status BackupModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void BackupModule::Bind(BindingTable& table) { (void)table; }

}  // namespace tandi::backup
