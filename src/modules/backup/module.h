/*
 * Module named "backup" holding one Service, which Init wires, Bind exposes and OnShutdown uses
 * for a final backup.
 */
#pragma once

#include "core/module/module.h"
#include "modules/backup/service.h"

namespace tandi::backup {

class BackupModule : public Module {
 public:
  std::string Name() const override { return "backup"; }

  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;
  void OnShutdown() override;

  Service& service() { return service_; }

 private:
  // Bind registers this member's address, so the module must outlive the binding table's use of
  // it.
  Service service_;
};

}  // namespace tandi::backup
