#include "app/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace tandi {

App::~App() {
  if (logFile) {
    if (log) log->DetachFile();
    std::fclose(logFile);
  }
}

Status App::Bootstrap(std::shared_ptr<Registry> reg, std::function<Result<Paths>()> resolve) {
  registry = std::move(reg);

  auto resolved = resolve();
  if (!resolved) return std::unexpected(resolved.error());
  paths = *resolved;

  // Append only, never truncate; 0644 when created. Without a log file, records go to
  // standard output alone.
  std::string logPath = (std::filesystem::path(paths->logDir) / "tandi.log").string();
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    logFile = ::fdopen(fd, "a");
    if (!logFile) ::close(fd);
  }
  log = std::make_shared<Logger>(stdout, logFile);
  log->Info("프로그램 시작", {{"appDir", paths->appDir}});

  auto opened = Db::Open(paths->dbFile);
  if (!opened) return std::unexpected(opened.error());
  db = *opened;

  bus = std::make_shared<Bus>(log);
  Context context{db, bus, *paths, log};
  return registry->Setup(context);
}

void App::startup(Shell* shell) {
  ctx = shell;
  if (bus && shell) {
    unsubscribeBridge_ = bus->Subscribe("*", [shell](const Event& e) {
      shell->Emit("tandi:event", nlohmann::json(e));
    });
  }
  if (registry) registry->Startup(shell);
}

void App::shutdown() {
  if (registry) registry->Shutdown();
  // The shell goes away after this hook; stop forwarding to it.
  if (unsubscribeBridge_) unsubscribeBridge_();
  if (db) db->Close();
  if (log) {
    log->Info("프로그램 종료");
    // A late record (from a background task) then reaches standard output only.
    log->DetachFile();
  }
  if (logFile) {
    std::fclose(logFile);
    logFile = nullptr;
  }
}

}  // namespace tandi
