/*
 * Drives the modules through their life in list order. Setup migrates and then initialises,
 * Bindings and Startup hand each module the table or the shell, and Shutdown walks the list
 * backwards.
 */
#include "core/module/registry.h"

#include <fmt/format.h>

namespace tandi {

Registry::Registry(std::vector<std::unique_ptr<Module>> modules) : modules_(std::move(modules)) {}

std::vector<std::string> Registry::Names() const {
  std::vector<std::string> names;
  for (const auto& m : modules_) names.push_back(m->Name());
  return names;
}

Status Registry::Setup(const Context& ctx) {
  std::vector<Migration> all;
  for (const auto& m : modules_) {
    // Modules leave `module` empty, so it is stamped here from Name before all steps go to a
    // single Migrate call.
    for (Migration step : m->Migrations()) {
      step.module = m->Name();
      all.push_back(std::move(step));
    }
  }
  if (auto st = Migrate(*ctx.db, all); !st) return st;

  for (const auto& m : modules_) {
    // The first failing Init stops Setup, and the modules after it stay uninitialised.
    if (auto st = m->Init(ctx); !st) {
      return Wrap(fmt::format("모듈 초기화 실패 [{}]: ", m->Name()), st.error());
    }
    if (ctx.log) ctx.log->Info("모듈 준비 완료", {{"module", m->Name()}});
  }
  return Ok();
}

void Registry::Bindings(BindingTable& table) const {
  for (const auto& m : modules_) m->Bind(table);
}

void Registry::Startup(Shell* shell) const {
  for (const auto& m : modules_) m->OnStartup(shell);
}

void Registry::Shutdown() const {
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) (*it)->OnShutdown();
}

}  // namespace tandi
