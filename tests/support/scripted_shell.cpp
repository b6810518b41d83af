/*
 * Each dialog call records its kind and options, then takes the oldest scripted answer from one
 * queue shared by save and open dialogs. One mutex guards that queue and both records, so tests
 * can script answers and read the records while another thread uses the shell.
 */
#include "tests/support/scripted_shell.h"

namespace tandi::testing {

void ScriptedShell::AnswerPath(std::string path) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(path));
}

// A cancel is scripted as the empty path, the same value Next gives when nothing is queued.
void ScriptedShell::AnswerCancel() { AnswerPath(""); }

void ScriptedShell::AnswerError(std::string message) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::unexpected(Error{std::move(message)}));
}

std::vector<ScriptedShell::Asked> ScriptedShell::asked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

std::vector<std::pair<std::string, nlohmann::json>> ScriptedShell::emitted() const {
  std::lock_guard lock(mu_);
  return emitted_;
}

void ScriptedShell::Emit(std::string_view name, const nlohmann::json& data) {
  std::lock_guard lock(mu_);
  emitted_.emplace_back(std::string(name), data);
}

Result<std::string> ScriptedShell::SaveFileDialog(const FileDialogOptions& options) {
  return Next(Kind::kSave, options);
}

Result<std::string> ScriptedShell::OpenFileDialog(const FileDialogOptions& options) {
  return Next(Kind::kOpen, options);
}

Result<std::string> ScriptedShell::Next(Kind kind, const FileDialogOptions& options) {
  std::lock_guard lock(mu_);
  // The request is recorded before the queue is checked, so unscripted dialogs still show up in
  // asked().
  asked_.push_back({kind, options});
  if (answers_.empty()) return std::string();
  // The answer is moved out before pop_front, which destroys the front element.
  Result<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

}  // namespace tandi::testing
