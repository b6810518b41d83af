/*
 * Builds the module registry and runs the start shared by both programs. BuildRegistry creates the
 * system module first, hands a raw pointer to it back through `systemOut`, appends the eleven
 * other modules in a fixed order, and stores the registry in the caller's slot; the system
 * module's name callback reads that slot later. Start bootstraps the App with that registry. On
 * success it binds every module's services. On failure it keeps the error in the launch and the
 * system module, logs it when a logger exists, and binds the system service alone.
 */
#include "app/launch.h"

#include "modules/backup/module.h"
#include "modules/calendar/module.h"
#include "modules/customfield/module.h"
#include "modules/dashboard/module.h"
#include "modules/eventtype/module.h"
#include "modules/excelio/module.h"
#include "modules/matching/module.h"
#include "modules/myevent/module.h"
#include "modules/sent/module.h"
#include "modules/settings/module.h"
#include "modules/trash/module.h"

namespace tandi {

std::shared_ptr<Registry> BuildRegistry(TimePoint startedAt, std::shared_ptr<Registry>* slot,
                                        system::SystemModule** systemOut) {
  // The system service asks the registry for the module names each time, through the slot.
  auto names = [slot]() -> std::vector<std::string> {
    // Called on each request, not now: until the slot is filled below it answers an empty list,
    // and afterwards it reflects the registry's current names.
    return *slot ? (*slot)->Names() : std::vector<std::string>{};
  };
  auto sys = std::make_unique<system::SystemModule>(startedAt, names);
  *systemOut = sys.get();

  // The order here is the registry order that the start-up log and GetInfo report.
  std::vector<std::unique_ptr<Module>> modules;
  modules.push_back(std::move(sys));
  modules.push_back(std::make_unique<settings::SettingsModule>());
  modules.push_back(std::make_unique<eventtype::EventtypeModule>());
  modules.push_back(std::make_unique<myevent::MyeventModule>());
  modules.push_back(std::make_unique<sent::SentModule>());
  modules.push_back(std::make_unique<matching::MatchingModule>());
  modules.push_back(std::make_unique<customfield::CustomfieldModule>());
  modules.push_back(std::make_unique<dashboard::DashboardModule>());
  modules.push_back(std::make_unique<backup::BackupModule>());
  modules.push_back(std::make_unique<excelio::ExcelioModule>());
  modules.push_back(std::make_unique<calendar::CalendarModule>());
  modules.push_back(std::make_unique<trash::TrashModule>());
  *slot = std::make_shared<Registry>(std::move(modules));
  return *slot;
}

std::unique_ptr<Launch> Start(std::function<Result<Paths>()> resolve) {
  auto launch = std::make_unique<Launch>();
  TimePoint startedAt = std::chrono::system_clock::now();

  // The launch is heap-allocated, so its registry slot keeps its address for the whole run.
  auto registry = BuildRegistry(startedAt, &launch->registrySlot, &launch->system);

  auto st = launch->app.Bootstrap(registry, resolve);
  if (!st) {
    launch->initError = st.error();
    // Bootstrap stores the paths only after resolving succeeds, so resolving again gives the
    // system service the folders when they can be found and no paths when resolving itself failed.
    auto again = resolve();
    launch->system->SetInitError(again ? std::optional<Paths>(*again) : std::nullopt, st.error());
    // The logger exists only if Bootstrap got past resolving the folders.
    if (launch->app.log) launch->app.log->Error("시작 오류", {{"error", st.error().message}});
    // Only the system service is bound, so every other binding name answers "not bound".
    launch->system->Bind(launch->bindings);
  } else {
    registry->Bindings(launch->bindings);
  }
  return launch;
}

}  // namespace tandi
