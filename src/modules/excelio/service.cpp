/*
 * Serialises import results and holds the two steps every operation starts with: getting the shell
 * set by SetShell, and asking the user where to save the workbook.
 */
#include "modules/excelio/service.h"

#include "modules/excelio/rules.h"

namespace tandi::excelio {

void to_json(nlohmann::json& j, const ImportResult& r) {
  j = nlohmann::json{{"totalRows", r.totalRows},
                     {"successRows", r.successRows},
                     {"skippedRows", r.skippedRows},
                     {"errors", nullptr}};
  // Without errors the field stays JSON null rather than becoming an empty array.
  if (!r.errors.empty()) j["errors"] = r.errors;
}

void Service::Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock) {
  db_ = std::move(db);
  bus_ = std::move(bus);
  clock_ = std::move(clock);
}

Result<Shell*> Service::RequireShell() const {
  // The atomic load pairs with SetShell, which may run on another thread; null means the start-up
  // hook has not run yet.
  Shell* shell = shell_.load();
  if (!shell) return Fail("윈도우 화면 컨텍스트가 준비되지 않았습니다.");
  return shell;
}

std::string Service::AskSavePath(Shell& shell, const std::string& title, const std::string& name) {
  FileDialogOptions options{title, name, "Excel 통합 문서 (*.xlsx)", "*.xlsx"};
  auto chosen = shell.SaveFileDialog(options);
  // A dialog that fails counts as cancelled: the user chose nothing.
  if (!chosen || chosen->empty()) return {};
  return WithXlsxExtension(std::move(*chosen));
}

}  // namespace tandi::excelio
