// The desktop window shell: one GTK 3 window holding a WebKitGTK web view that shows the
// embedded front end. It implements Shell for the backend.
//
// - Assets come from memory through the custom scheme "tandi" (tandi://app/ is index.html).
// - Before any page script runs, a user script defines the page's binding object and
//   runtime object (platform/bridge). Each call the page makes runs on a thread of its own;
//   its promise is resolved with the result or rejected with the error text.
// - Emit may be called from any thread: the event is handed to the GTK main thread and
//   delivered with evaluate_javascript.
// - Local storage and the other website data live under `websiteDataDir`, never in the
//   user's home.
// - The page can only navigate inside tandi://; other addresses are not opened in it.
// - SIGINT and SIGTERM close the window the way the user would.
//
// Threads: construct and Run() on the main thread; Emit and the dialogs from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/binding/binding_table.h"
#include "core/shell/shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tandi::window {

struct Colour {
  double r, g, b, a;  // 0 … 1
};

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  Colour background{1, 1, 1, 1};
  std::string websiteDataDir;  // local storage, caches; beside the executable
  // Called once the window exists, on a thread of its own.
  std::function<void(Shell*)> onStartup;
  // Called on the main thread after the window has closed and the start-up hook returned.
  std::function<void()> onShutdown;
};

// The text of every dialog request made while no window is there.
inline constexpr char kNoWindowContext[] = "윈도우 화면 컨텍스트가 준비되지 않았습니다.";

class WebViewWindow : public Shell {
 public:
  WebViewWindow(BindingTable& bindings, WindowOptions options);
  ~WebViewWindow() override;

  // Opens the window and runs until it closes; then the shutdown hook. Fails without a
  // display (nothing is shown then, and neither hook runs).
  Status Run();

  // Shell
  void Emit(std::string_view name, const nlohmann::json& data) override;
  Result<std::string> SaveFileDialog(const FileDialogOptions& options) override;
  Result<std::string> OpenFileDialog(const FileDialogOptions& options) override;

  struct DialogRequest;
  struct Impl;

 private:
  Result<std::string> FileDialog(bool save, const FileDialogOptions& options);

  BindingTable& bindings_;
  WindowOptions options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandi::window
