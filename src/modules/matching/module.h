/*
 * Declares the "matching" module, which owns one matching Service by value and exposes it to the
 * binding table and, through service(), to other code.
 */
#pragma once

#include "core/module/module.h"
#include "modules/matching/service.h"

namespace tandi::matching {

class MatchingModule : public Module {
 public:
  std::string Name() const override { return "matching"; }

  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::matching
