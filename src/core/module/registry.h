// The registry: the twelve modules in their fixed order, driven through their life.
// The module list never changes after construction and is read without a lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/module/module.h"

namespace tandi {

class Registry {
 public:
  explicit Registry(std::vector<std::unique_ptr<Module>> modules);

  std::vector<std::string> Names() const;
  // All modules' schema steps (ordered by module name and version), then every Init in
  // registry order. Errors: the migration error unchanged, or "모듈 초기화 실패 [name]: …".
  Status Setup(const Context& ctx);
  void Bindings(BindingTable& table) const;
  void Startup(Shell* shell) const;
  void Shutdown() const;  // reverse registry order

  const std::vector<std::unique_ptr<Module>>& modules() const { return modules_; }

 private:
  std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace tandi
