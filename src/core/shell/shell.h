// What a window shell (the desktop window, browser mode, or a scripted test shell) offers
// the backend once it runs: events to the page and native file dialogs.
// Implementations must accept calls from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace tandi {

struct FileDialogOptions {
  std::string title;
  std::string defaultName;    // save dialogs: the proposed file name
  std::string filterName;     // e.g. "Excel 파일 (*.xlsx)"
  std::string filterPattern;  // e.g. "*.xlsx"
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Emits a named event with one JSON argument to the page. Does not wait for the page.
  virtual void Emit(std::string_view name, const nlohmann::json& data) = 0;

  // Asks the user for a file to write / to read. The empty text means the user cancelled.
  virtual Result<std::string> SaveFileDialog(const FileDialogOptions& options) = 0;
  virtual Result<std::string> OpenFileDialog(const FileDialogOptions& options) = 0;
};

}  // namespace tandi
