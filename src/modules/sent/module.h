/*
 * Declares the "sent" module, which owns one Service; service() returns that same instance the
 * bindings call.
 */
#pragma once

#include "core/module/module.h"
#include "modules/sent/service.h"

namespace tandi::sent {

class SentModule : public Module {
 public:
  std::string Name() const override { return "sent"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::sent
