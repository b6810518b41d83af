// tandi: the desktop program. One window titled "탄디경조사" showing the embedded front end,
// with every service bound to it. Reads no command line and no environment.
//
// Order: keep to one running copy per program folder (a second launch hands its command
// line to the running one and ends, before it touches any file); then the start (folders,
// log, database, modules); then the window until it closes; then the shutdown.
// The process ends with exit code 0 in every case.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/launch.h"
#include "platform/instance/single_instance.h"
#include "platform/window/webview_window.h"

namespace {

// Fixed for the program's whole life: a second launch must find the first under it.
constexpr char kInstanceId[] = "tandi-events-5b3e9d42-single-instance";

// The folder of the running executable, links followed; the empty text when unknown.
std::string ExecutableDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path real = fs::canonical(exe, ec);
  if (ec) real = exe;
  return real.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);

  // The arguments are only passed on to the running copy; the program never reads them.
  std::vector<std::string> commandLine(argv, argv + argc);
  std::string appDir = ExecutableDir();
  std::unique_ptr<tandi::instance::SingleInstance> instance;
  if (!appDir.empty()) {
    instance = tandi::instance::SingleInstance::Acquire(appDir, kInstanceId);
    if (!instance->primary()) {
      (void)instance->HandOver(commandLine);
      return 0;
    }
    // No handler: the running window does not respond to a second launch.
    (void)instance->Listen(nullptr);
  }

  auto launch = tandi::Start();
  tandi::App& app = launch->app;

  tandi::window::WindowOptions options;
  options.title = "탄디경조사";
  options.width = 1280;
  options.height = 820;
  options.minWidth = 1024;
  options.minHeight = 680;
  options.background = {250 / 255.0, 247 / 255.0, 242 / 255.0, 1.0};  // #FAF7F2, opaque
  std::string base = app.paths ? app.paths->appDir : appDir;
  options.websiteDataDir = (std::filesystem::path(base) / "data" / "webview").string();
  options.onStartup = [&app](tandi::Shell* shell) { app.startup(shell); };
  // Calls still running finish before the database closes; later calls are refused.
  options.onShutdown = [&launch] {
    launch->bindings.Close();
    launch->app.shutdown();
  };

  tandi::window::WebViewWindow window(launch->bindings, options);
  auto run = window.Run();
  if (!run) {
    // No window was shown; still close the database and end the log properly.
    launch->bindings.Close();
    app.shutdown();
    std::fprintf(stderr, "오류: %s\n", run.error().message.c_str());
  }
  return 0;
}
