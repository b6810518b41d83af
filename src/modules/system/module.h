#pragma once

#include "core/module/module.h"
#include "modules/system/service.h"

namespace tandi::system {

class SystemModule : public Module {
 public:
  SystemModule(TimePoint startedAt, Service::NamesFn names) : service_(startedAt, std::move(names)) {}

  std::string Name() const override { return "system"; }
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  // After a failed start: the paths of the second resolve (if any) and the error.
  void SetInitError(std::optional<Paths> paths, Error error);
  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::system
