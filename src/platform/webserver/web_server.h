// Browser mode's server: the bound services and the page's event stream on 127.0.0.1 only.
//
//   POST /api/call   {"name": "<binding name>", "args": [...]} -> {"result": …} | {"error": "…"}
//   GET  /api/events Server-Sent Events, one "data: <event JSON>" per page event
//   GET  /?token=…   the page (sets the token as an HttpOnly, SameSite=Strict cookie)
//   GET  /<file>     the embedded front end; an HTML page gets the bridge script
//                    (platform/bridge) before its own scripts, so the page finds the same
//                    globals as in the desktop window, carried over the two routes above
//
// Every request must name this server as its Host (127.0.0.1:<port> or localhost:<port>;
// anything else is 403, against DNS rebinding) and carry the access token as
// "Authorization: Bearer <token>" or the cookie (else 401). Nothing reaches a service otherwise.
// The server is also the window shell for the backend: Emit goes to the event streams, and
// the file dialogs are answered by the page (FileExchange: saves land in exports/ and are
// offered as downloads, opens are uploads).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/binding/binding_table.h"
#include "core/shell/shell.h"
#include "platform/webserver/event_stream.h"
#include "platform/webserver/file_exchange.h"

namespace httplib {
class Server;
}

namespace tandi::web {

// A file served from memory.
struct Asset {
  std::string_view body;
  std::string contentType;
};
// Looks up a request path ("/", "/assets/app.js"); nullopt when there is no such file.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// A fresh random token: 64 hexadecimal digits.
std::string NewToken();

class WebServer : public Shell {
 public:
  WebServer(BindingTable& bindings, std::string token, AssetLookup assets = nullptr);
  ~WebServer() override;

  // Binds 127.0.0.1:<port> (0 = any free port). Returns the port, or an error.
  Result<int> Bind(int port);
  // Serves until Stop(). Blocking.
  void Run();
  // Ends the event streams and the server; safe from any thread.
  void Stop();

  std::string Url() const;  // http://127.0.0.1:<port>/?token=<token>
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // Shell
  void Emit(std::string_view name, const nlohmann::json& data) override;
  Result<std::string> SaveFileDialog(const FileDialogOptions& options) override;
  Result<std::string> OpenFileDialog(const FileDialogOptions& options) override;

  httplib::Server& http() { return *server_; }

 private:
  void Routes();
  bool Authorized(const std::string& authorization, const std::string& cookie) const;

  BindingTable& bindings_;
  std::string token_;
  AssetLookup assets_;
  std::unique_ptr<httplib::Server> server_;
  EventStream events_;
  FileExchange files_;
  int port_ = 0;
  std::mutex runMu_;
  bool stopRequested_ = false;  // Stop() came, perhaps before Run()
  bool running_ = false;        // Run() is in (or about to enter) the listening loop
};

}  // namespace tandi::web
