/*
 * Declares the module named "dashboard". It owns one summary Service and overrides only Name, Init
 * and Bind, with no migrations.
 */
#pragma once

#include "core/module/module.h"
#include "modules/dashboard/service.h"

namespace tandi::dashboard {

class DashboardModule : public Module {
 public:
  std::string Name() const override { return "dashboard"; }

  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::dashboard
