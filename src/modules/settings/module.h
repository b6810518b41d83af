/*
 * Registers the settings store as the module named "settings"; the module holds its Service by
 * value and service() exposes that same instance.
 */
#pragma once

#include "core/module/module.h"
#include "modules/settings/service.h"

namespace tandi::settings {

class SettingsModule : public Module {
 public:
  std::string Name() const override { return "settings"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::settings
