#include "core/binding/binding_table.h"

#include <exception>

namespace tandi {

void BindingTable::AddRaw(const std::string& name, Method method) {
  if (!methods_.emplace(name, std::move(method)).second) {
    throw std::logic_error("binding registered twice: " + name);
  }
}

Result<nlohmann::json> BindingTable::Call(const std::string& name, const nlohmann::json& args) {
  auto it = methods_.find(name);
  if (it == methods_.end()) {
    return Fail(fmt::format("연결되지 않은 기능입니다: {}", name));
  }
  {
    std::lock_guard lock(mu_);
    if (closed_) return Fail("프로그램이 종료 중이라 요청을 처리할 수 없습니다.");
    ++inFlight_;
  }
  Result<nlohmann::json> result;
  try {
    result = it->second(args);
  } catch (const std::exception& e) {
    // Library exceptions are turned into errors where they are called; this is the last guard
    // so that a fault in one call can never take the program down.
    result = Fail(fmt::format("처리 중 오류가 발생했습니다: {}", e.what()));
  } catch (...) {
    result = Fail("처리 중 알 수 없는 오류가 발생했습니다.");
  }
  {
    std::lock_guard lock(mu_);
    if (--inFlight_ == 0) idle_.notify_all();
  }
  return result;
}

bool BindingTable::Has(const std::string& name) const { return methods_.contains(name); }

std::vector<std::string> BindingTable::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : methods_) out.push_back(name);
  return out;
}

void BindingTable::Close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  idle_.wait(lock, [this] { return inFlight_ == 0; });
}

}  // namespace tandi
