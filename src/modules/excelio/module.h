#pragma once

#include "core/module/module.h"
#include "modules/excelio/service.h"

namespace tandi::excelio {

// Spreadsheet exchange. No schema steps; it reads and writes the ledger's tables. Its start-up
// hook keeps the window shell for the file dialogs.
class ExcelioModule : public Module {
 public:
  std::string Name() const override { return "excelio"; }

  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;
  void OnStartup(Shell* shell) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::excelio
