// A window shell for tests: the file dialogs answer from a script (a path, a cancel, or a
// failure), and every dialog asked for and every event emitted is recorded.
#pragma once

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/shell/shell.h"

namespace tandi::testing {

class ScriptedShell : public Shell {
 public:
  enum class Kind { kSave, kOpen };

  struct Asked {
    Kind kind;
    FileDialogOptions options;
  };

  // The next dialog (of either kind) answers with this path.
  void AnswerPath(std::string path);
  // The next dialog is cancelled: it answers the empty text.
  void AnswerCancel();
  // The next dialog fails with this error (a shell that could not show it).
  void AnswerError(std::string message);

  // Dialogs asked for, in order.
  std::vector<Asked> asked() const;
  // Events emitted, as {name, data}.
  std::vector<std::pair<std::string, nlohmann::json>> emitted() const;

  void Emit(std::string_view name, const nlohmann::json& data) override;
  // With nothing scripted a dialog answers a cancel, so a test that forgets to script one
  // writes nothing.
  Result<std::string> SaveFileDialog(const FileDialogOptions& options) override;
  Result<std::string> OpenFileDialog(const FileDialogOptions& options) override;

 private:
  Result<std::string> Next(Kind kind, const FileDialogOptions& options);

  mutable std::mutex mu_;
  std::deque<Result<std::string>> answers_;
  std::vector<Asked> asked_;
  std::vector<std::pair<std::string, nlohmann::json>> emitted_;
};

}  // namespace tandi::testing
