#include "modules/backup/module.h"

namespace tandi::backup {

Status BackupModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus, ctx.paths);
  return Ok();
}

void BackupModule::Bind(BindingTable& table) {
  table.Add("backup.Service.ListBackups", &service_, &Service::ListBackups);
  table.Add("backup.Service.CreateBackup", &service_, &Service::CreateBackup);
}

// The shutdown backup runs before the database closes. A module whose Init never ran has no
// paths: CreateBackup then answers an error, which is dropped like any other.
void BackupModule::OnShutdown() { (void)service_.CreateBackup("종료_자동백업"); }

}  // namespace tandi::backup
