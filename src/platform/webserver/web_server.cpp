/*
 * Runs browser mode's HTTP server on cpp-httplib. A pre-routing handler checks Host and token
 * before any route runs. /api/call parses the JSON body and runs the binding inside a
 * FileExchange::CallScope. /api/events streams each client's queued event text. FileExchange's
 * routes come before a catch-all that serves assets and injects the bridge script into HTML. Bind
 * and Run go on one thread and Stop may come from any thread; runMu_ and two flags keep a stop
 * that lands before listening from being lost.
 */
#include "platform/webserver/web_server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <thread>

#include "core/text/random_hex.h"
#include "platform/bridge/bridge_script.h"

namespace tandi::web {
namespace {

using nlohmann::json;

// Set on the tokened page load and read back by Authorized.
constexpr const char* kCookie = "tandi_token";

// -1 gives compact output, and false keeps non-ASCII characters as UTF-8 rather than escapes.
std::string Dump(const json& j) {
  // Stored text may hold invalid UTF-8; replace it rather than fail the whole answer.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(Dump(body), "application/json; charset=utf-8");
}

// Different lengths return at once; for equal lengths every byte pair is XORed into diff, so the
// work does not depend on where the strings differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Splits on ';', trims leading spaces and needs '=' right after the name, so "a=1; tandi_token=ab"
// gives "ab" while "tandi_token2=x" does not match; empty when the name is absent.
std::string CookieValue(const std::string& header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    // Past the last part pos becomes size + 1, which ends the loop.
    pos = end + 1;
  }
  return {};
}

}  // namespace

std::string NewToken() { return text::RandomHex(32); }

// events_ is declared before files_, so it already exists when files_ is built; the empty appDir
// puts exports/ beside the executable, and file events are broadcast just like Emit's.
WebServer::WebServer(BindingTable& bindings, std::string token, AssetLookup assets)
    : bindings_(bindings),
      token_(std::move(token)),
      assets_(std::move(assets)),
      server_(std::make_unique<httplib::Server>()),
      files_("", [this](const json& event) { events_.Broadcast(Dump(event)); }) {
  // Each open event stream holds a worker for as long as the page is open.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Caps request bodies at 64 MB, uploads and call bodies alike.
  server_->set_payload_max_length(64 * 1024 * 1024);
  Routes();
}

WebServer::~WebServer() { Stop(); }

Result<int> WebServer::Bind(int port) {
  if (port == 0) {
    // With port 0 the library picks a free port and returns it, or a non-positive value on
    // failure.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return Fail("서버 포트를 열 수 없습니다.");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) {
      return Fail(fmt::format("서버 포트 {}를 열 수 없습니다.", port));
    }
    port_ = port;
  }
  return port_;
}

// stopRequested_ is checked under the same lock that sets running_, so a Stop that came first
// makes Run return without listening, and a later Stop knows a listen is coming.
void WebServer::Run() {
  {
    std::lock_guard lock(runMu_);
    if (stopRequested_) return;
    running_ = true;
  }
  server_->listen_after_bind();
  std::lock_guard lock(runMu_);
  running_ = false;
}

// The flag is set first so a Run not yet started returns; cancelling opens frees /api/call
// handlers blocked in Open, and closing streams ends their providers.
void WebServer::Stop() {
  {
    std::lock_guard lock(runMu_);
    stopRequested_ = true;
  }
  files_.CancelAll();
  events_.CloseAll();
  // A stop that arrives while Run is between its check and the listening loop would be lost:
  // the library ignores stop() until it listens. Wait for the loop to start, then stop it.
  for (;;) {
    {
      std::lock_guard lock(runMu_);
      // Stops waiting when Run was never entered (it will see the flag) or the loop already
      // listens; the destructor's call therefore returns at once on a server that never ran.
      if (!running_ || server_->is_running()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
}

std::string WebServer::Url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", port_, token_);
}

// The bearer header is tried first, then the cookie; a missing cookie gives an empty value, which
// is refused before comparing.
bool WebServer::Authorized(const std::string& authorization, const std::string& cookie) const {
  constexpr std::string_view bearer = "Bearer ";
  if (authorization.starts_with(bearer) &&
      ConstantTimeEqual(std::string_view(authorization).substr(bearer.size()), token_))
    return true;
  std::string fromCookie = CookieValue(cookie, kCookie);
  return !fromCookie.empty() && ConstantTimeEqual(fromCookie, token_);
}

void WebServer::Routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (host != fmt::format("127.0.0.1:{}", port_) && host != fmt::format("localhost:{}", port_)) {
      SendJson(res, 403, {{"error", "허용되지 않은 접속 주소입니다."}});
      return httplib::Server::HandlerResponse::Handled;
    }
    bool pageWithToken = req.method == "GET" && req.path == "/" && req.has_param("token") &&
                         ConstantTimeEqual(req.get_param_value("token"), token_);
    if (!pageWithToken &&
        !Authorized(req.get_header_value("Authorization"), req.get_header_value("Cookie"))) {
      SendJson(res, 401, {{"error", "접근 토큰이 필요합니다."}});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The body is read through a content reader so that its size limit does not depend on the
  // Content-Type the client sent (a form-encoded label would otherwise cap it at 8 KB).
  server_->Post("/api/call", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    std::string text;
    reader([&](const char* data, size_t len) {
      text.append(data, len);
      return true;
    });
    json body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      SendJson(res, 400, {{"error", "요청 본문이 올바른 JSON 객체가 아닙니다."}});
      return;
    }
    auto name = body.find("name");
    if (name == body.end() || !name->is_string()) {
      SendJson(res, 400, {{"error", "호출할 기능의 이름(name)이 필요합니다."}});
      return;
    }
    // A missing args field means no arguments.
    json args = body.value("args", json::array());
    if (!args.is_array()) {
      SendJson(res, 400, {{"error", "인자(args)는 목록이어야 합니다."}});
      return;
    }
    // The scope ends when this handler returns, after the binding ran, so saved files are offered
    // and uploads removed then.
    FileExchange::CallScope files(files_);  // ties this call's file dialogs to it
    auto result = bindings_.Call(name->get<std::string>(), args);
    if (result) {
      SendJson(res, 200, {{"result", *result}});
    } else {
      // A failing binding still answers 200; the page tells outcomes apart by the result or error
      // field.
      SendJson(res, 200, {{"error", result.error().message}});
    }
  });

  server_->Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    auto client = events_.Open();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(client->mu);
          // Waits at most 15 s, so a silent stream still writes a keep-alive at least that often.
          client->cv.wait_for(lock, std::chrono::seconds(15),
                              [&] { return client->closed || !client->queue.empty(); });
          if (client->closed) {
            lock.unlock();
            // done() ends the chunked response for a closed client.
            sink.done();
            return true;
          }
          std::string out;
          if (client->queue.empty()) {
            out = ": keep-alive\n\n";  // finds out whether the browser is still there
          }
          while (!client->queue.empty()) {
            out += "data: " + client->queue.front() + "\n\n";
            client->queue.pop_front();
          }
          lock.unlock();
          // A failed write returns false, which ends the stream and runs the release callback
          // below.
          return sink.write(out.data(), out.size());
        },
        [this, client](bool) { events_.Close(client); });
  });

  files_.Routes(*server_);  // before the catch-all below

  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // The cookie is set on the tokened page load; HttpOnly keeps page scripts from reading it.
    if (req.path == "/" && req.has_param("token")) {
      res.set_header("Set-Cookie",
                     fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kCookie, token_));
    }
    // Without a lookup every path counts as missing, so "/" gets the placeholder page and anything
    // else 404.
    std::optional<Asset> asset = assets_ ? assets_(req.path) : std::nullopt;
    if (!asset) {
      if (req.path == "/") {
        res.set_content(
            "<!doctype html><meta charset=\"utf-8\"><title>탄디경조사</title>"
            "<p>탄디경조사 브라우저 모드</p>",
            "text/html; charset=utf-8");
        return;
      }
      SendJson(res, 404, {{"error", "찾을 수 없는 경로입니다."}});
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    if (asset->contentType.starts_with("text/html")) {
      // The page's bridge to /api/call and /api/events runs before the bundle, so the page
      // finds the same globals as in the desktop window.
      std::string script = bridge::Script(bindings_.Names(), bridge::Transport::kHttp);
      res.set_content(bridge::InjectIntoHtml(asset->body, script), asset->contentType.c_str());
      return;
    }
    // Other assets are sent as raw bytes with their explicit size.
    res.set_content(asset->body.data(), asset->body.size(), asset->contentType.c_str());
  });
}

void WebServer::Emit(std::string_view name, const nlohmann::json& data) {
  // Other names are dropped.
  if (name != "tandi:event") return;  // the page listens to this one event name
  events_.Broadcast(Dump(data));
}

Result<std::string> WebServer::SaveFileDialog(const FileDialogOptions& options) {
  return files_.Save(options);
}

Result<std::string> WebServer::OpenFileDialog(const FileDialogOptions& options) {
  return files_.Open(options);
}

}  // namespace tandi::web
