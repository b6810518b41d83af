/*
 * Plugs the event-type Service into the module framework: one schema step, wiring and seeding on
 * Init, and one binding per public method.
 */
#pragma once

#include "core/module/module.h"
#include "modules/eventtype/service.h"

namespace tandi::eventtype {

class EventtypeModule : public Module {
 public:
  std::string Name() const override { return "eventtype"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::eventtype
