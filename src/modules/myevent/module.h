/*
 * Declares the module, which owns one Service by value; service() hands out that same instance,
 * the one Init wires.
 */
#pragma once

#include "core/module/module.h"
#include "modules/myevent/service.h"

namespace tandi::myevent {

class MyeventModule : public Module {
 public:
  std::string Name() const override { return "myevent"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::myevent
