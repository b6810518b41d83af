/*
 * Builds the page-side bridge as text. Script copies a shared JavaScript template and splices in
 * one transport's send and connect functions, then the binding names as script-safe JSON. In the
 * page, each call is sent as {name, args}, and the parsed reply is read in the shape Answer
 * produces. Events reach listeners through window.__tandiEmit, which EmitScript calls.
 * InjectIntoHtml places the finished script ahead of the page's own scripts.
 */
#include "platform/bridge/bridge_script.h"

#include <algorithm>
#include <cctype>

namespace tandi::bridge {
namespace {

using nlohmann::json;

// The shared part. @NAMES@ is the JSON list of binding names; @TRANSPORT@ defines
// send(bodyText) -> Promise<answer object> and connect().
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.tandiRuntime) return;
  var names = @NAMES@;
  var listeners = new Map();

  // Hands one shell event to every listener of its name; a failing listener is reported
  // and the others still run.
  function deliver(name, data) {
    var set = listeners.get(name);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.callback(data);
      } catch (err) {
        console.error("[이벤트 처리 오류]", name, err);
      }
    });
  }
  Object.defineProperty(window, "__tandiEmit", { value: deliver });

  function asText(err) {
    return String(err && err.message !== undefined ? err.message : err);
  }

@TRANSPORT@

  // Resolves with the method's result; rejects with the error text.
  function call(name, args) {
    var body;
    try {
      body = JSON.stringify({ name: name, args: args });
    } catch (err) {
      return Promise.reject("인자를 보낼 수 없습니다: " + asText(err));
    }
    return send(body).then(function (answer) {
      if (answer && typeof answer === "object") {
        if (typeof answer.error === "string") throw answer.error;
        if ("result" in answer) return answer.result;
      }
      return null;
    });
  }

  var bindings = {};
  names.forEach(function (name) {
    var parts = name.split(".");
    if (parts.length !== 3) return;
    var mod = bindings[parts[0]] || (bindings[parts[0]] = {});
    var type = mod[parts[1]] || (mod[parts[1]] = {});
    type[parts[2]] = function () {
      return call(name, Array.prototype.slice.call(arguments));
    };
  });

  window.tandiBindings = bindings;
  window.tandiRuntime = {
    // Each call adds its own entry, so one callback registered twice is called twice and
    // each unsubscribe removes exactly its own entry.
    EventsOn: function (name, callback) {
      if (typeof callback !== "function") return function () {};
      var set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      var entry = { callback: callback };
      set.add(entry);
      return function () {
        set.delete(entry);
      };
    },
  };
  connect();
})();
)JS";

// Desktop transport: the handler is looked up once when the script loads, and postMessage's reply
// must be JSON text; without a handler, every call rejects instead of throwing.
constexpr std::string_view kWebKitTransport = R"JS(  var handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.@HANDLER@;

  function send(body) {
    if (!handler) return Promise.reject("프로그램 창과 연결되지 않았습니다.");
    return Promise.resolve(handler.postMessage(body)).then(
      function (text) {
        try {
          return JSON.parse(text);
        } catch (err) {
          throw "프로그램의 응답을 읽을 수 없습니다.";
        }
      },
      function (err) {
        throw asText(err);
      });
  }

  // Events arrive from the window through window.__tandiEmit.
  function connect() {}
)JS";

// Browser transport: every fetch failure becomes one fixed message. A reply that is not JSON is
// reported with its HTTP status, while a non-2xx reply carrying JSON is read like any other
// answer. Each stream message is delivered under the single name tandi:event.
constexpr std::string_view kHttpTransport = R"JS(  function send(body) {
    return fetch("/api/call", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: body,
      credentials: "same-origin",
      cache: "no-store",
    }).then(
      function (res) {
        return res.text().then(function (text) {
          try {
            return JSON.parse(text);
          } catch (err) {
            throw "프로그램의 응답을 읽을 수 없습니다 (HTTP " + res.status + ").";
          }
        });
      },
      function () {
        throw "프로그램에 연결할 수 없습니다. 프로그램이 실행 중인지 확인하세요.";
      });
  }

  // One event stream for the page's life; the browser reconnects it by itself.
  function connect() {
    if (typeof EventSource !== "function") return;
    var source = new EventSource("/api/events");
    source.onmessage = function (message) {
      var data;
      try {
        data = JSON.parse(message.data);
      } catch (err) {
        console.error("[이벤트 처리 오류] 읽을 수 없는 이벤트", message.data);
        return;
      }
      deliver("tandi:event", data);
    };
  }
)JS";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that itself contains from is
  // not reprocessed.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string ScriptSafeJson(const json& value) {
  // Indent -1 gives compact text without ASCII escaping, and the replace handler writes U+FFFD for
  // invalid UTF-8 instead of throwing.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  // "<" and the two line separators occur only inside JSON strings, where these escapes
  // mean the same characters; the text can then not end a <script> element or a line.
  ReplaceAll(text, "<", "\\u003c");
  ReplaceAll(text, "\xE2\x80\xA8", "\\u2028");
  ReplaceAll(text, "\xE2\x80\xA9", "\\u2029");
  return text;
}

std::string Script(const std::vector<std::string>& bindingNames, Transport transport) {
  std::string script(kScript);
  // The handler name is filled in before the transport is spliced in, and the names go in last, so
  // text from a binding name is never searched for the other placeholders.
  std::string channel(transport == Transport::kWebKit ? kWebKitTransport : kHttpTransport);
  ReplaceAll(channel, "@HANDLER@", kMessageHandler);
  ReplaceAll(script, "@TRANSPORT@", channel);
  ReplaceAll(script, "@NAMES@", ScriptSafeJson(json(bindingNames)));
  return script;
}

std::string Answer(const json* result, const std::string* error) {
  // An error wins when both pointers are set; with neither, the answer is {"result":null}, which
  // the page resolves as null.
  json answer = error ? json{{"error", *error}} : json{{"result", result ? *result : json()}};
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EmitScript(std::string_view eventName, std::string_view dataJson) {
  std::string script = "window.__tandiEmit && window.__tandiEmit(";
  script += ScriptSafeJson(json(std::string(eventName)));
  script += ", ";
  // dataJson is spliced in without escaping or checking, so malformed text stops the whole script
  // from running.
  script += dataJson;
  script += "); void 0;";
  return script;
}

std::string InjectIntoHtml(std::string_view html, std::string_view script) {
  // Searching a lowercased copy finds <SCRIPT> or </HEAD> in any case. Lowering single bytes keeps
  // every offset the same, so positions found in lower cut html at the same place.
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = lower.find("<script");
  if (at == std::string::npos) at = lower.find("</head>");
  // With neither tag present, the script goes in front of the whole document, as for
  // "<p>bare</p>".
  if (at == std::string::npos) at = 0;
  std::string out(html.substr(0, at));
  out += "<script>";
  out += script;
  out += "</script>";
  out += html.substr(at);
  return out;
}

}  // namespace tandi::bridge
