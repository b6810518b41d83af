// The module contract: every backend feature is a module with a name, its schema steps,
// an Init that wires its service to the shared resources, and one bound Service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/binding/binding_table.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/eventbus/bus.h"
#include "core/log/logger.h"
#include "core/paths/paths.h"
#include "core/shell/shell.h"

namespace tandi {

// What Init receives. All four are shared; no module closes or replaces them.
struct Context {
  std::shared_ptr<Db> db;
  std::shared_ptr<Bus> bus;
  Paths paths;
  std::shared_ptr<Logger> log;  // may be null in tests
};

class Module {
 public:
  virtual ~Module() = default;

  // Lower-case name, equal to the first part of the module's binding names.
  virtual std::string Name() const = 0;
  // Schema steps in the module's own order; `module` left empty.
  virtual std::vector<Migration> Migrations() const { return {}; }
  virtual Status Init(const Context& ctx) = 0;
  // Registers the service's methods as "<name>.Service.<Method>".
  virtual void Bind(BindingTable& table) = 0;
  // Called once the window exists (the shell outlives the call). Default: nothing.
  virtual void OnStartup(Shell* shell) { (void)shell; }
  // Called after the window has closed. Default: nothing.
  virtual void OnShutdown() {}
};

}  // namespace tandi
