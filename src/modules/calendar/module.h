// The calendar module: the link to the user's calendar (configuration, sync, cached events)
// and opening web addresses. Its Init creates the service; its start-up hook syncs once,
// shortly after the window is up.
#pragma once

#include <memory>

#include "core/module/module.h"
#include "modules/calendar/service.h"

namespace tandi::calendar {

class CalendarModule : public Module {
 public:
  explicit CalendarModule(ServiceOptions options = {}) : options_(std::move(options)) {}

  std::string Name() const override { return "calendar"; }
  std::vector<Migration> Migrations() const override;
  Status Init(const Context& ctx) override;
  void Bind(BindingTable& table) override;
  // Starts the delayed sync; does nothing when Init never ran. Does not wait for the sync.
  void OnStartup(Shell* shell) override;

  // The service for other backend code; null before Init.
  std::shared_ptr<Service> GetService() const { return service_; }

 private:
  ServiceOptions options_;
  std::shared_ptr<Service> service_;
};

}  // namespace tandi::calendar
