/*
 * Registers the trash store as the module named "trash", holding its Service by value and exposing
 * it through service().
 */
#pragma once

#include "core/module/module.h"
#include "modules/trash/service.h"

namespace tandi::trash {

class TrashModule : public Module {
 public:
  std::string Name() const override { return "trash"; }

  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::trash
