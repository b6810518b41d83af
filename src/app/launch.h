// The entry point's steps shared by both front doors: build the twelve modules in registry
// order, bootstrap, and choose what to bind (all services, or the system service alone
// after a failed start).
#pragma once

#include <memory>

#include "app/app.h"
#include "core/binding/binding_table.h"
#include "modules/system/module.h"

namespace tandi {

struct Launch {
  App app;
  BindingTable bindings;
  system::SystemModule* system = nullptr;  // owned by app.registry
  std::optional<Error> initError;
  std::shared_ptr<Registry> registrySlot;  // read by the system service for module names
};

// Builds the registry of the twelve modules (system first, trash last).
std::shared_ptr<Registry> BuildRegistry(TimePoint startedAt, std::shared_ptr<Registry>* slot,
                                        system::SystemModule** systemOut);

// Runs the start: bootstrap, then the binding list. Never fails; a failed start is kept in
// the system service and logged as "시작 오류".
std::unique_ptr<Launch> Start(std::function<Result<Paths>()> resolve = Resolve);

}  // namespace tandi
