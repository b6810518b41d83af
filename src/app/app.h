// The application object: owns the log file, the database, the bus and the registry for the
// whole run, and answers the window shell's start-up and shutdown hooks.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "core/eventbus/bus.h"
#include "core/module/registry.h"

namespace tandi {

class App {
 public:
  ~App();

  // Folders, log ("프로그램 시작"), database, bus, then every module's schema steps and Init.
  // `resolve` finds the folders (the executable's own by default; tests pass a fixed folder).
  Status Bootstrap(std::shared_ptr<Registry> registry,
                   std::function<Result<Paths>()> resolve = Resolve);

  // Start-up hook: keeps the shell, forwards every bus event to the page as "tandi:event",
  // then runs the modules' start-up hooks.
  void startup(Shell* shell);
  // Shutdown hook: modules' shutdown hooks (reverse order), close the database,
  // log "프로그램 종료", close the log file.
  void shutdown();

  Shell* ctx = nullptr;
  std::optional<Paths> paths;
  std::shared_ptr<Logger> log;
  std::FILE* logFile = nullptr;
  std::shared_ptr<Db> db;
  std::shared_ptr<Bus> bus;
  std::shared_ptr<Registry> registry;

 private:
  std::function<void()> unsubscribeBridge_;
};

}  // namespace tandi
