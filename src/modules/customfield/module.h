/*
 * Declares the module named "customfield". It owns a single Service, hands it out by reference
 * through service(), and overrides the hooks for migrations, setup and binding.
 */
#pragma once

#include "core/module/module.h"
#include "modules/customfield/service.h"

namespace tandi::customfield {

class CustomfieldModule : public Module {
 public:
  std::string Name() const override { return "customfield"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::customfield
