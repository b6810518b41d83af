#pragma once

#include "core/module/module.h"
#include "modules/calendar/service.h"

namespace tandi::calendar {

class CalendarModule : public Module {
 public:
  std::string Name() const override { return "calendar"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;

  Service& service() { return service_; }

 private:
  Service service_;
};

}  // namespace tandi::calendar
