#pragma once

#include "core/module/module.h"
#include "modules/excelio/service.h"

namespace tandi::excelio {

class ExcelioModule : public Module {
 public:
  std::string Name() const override { return "excelio"; }

  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::excelio
