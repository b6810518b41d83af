// The script that both front doors run in the page before the bundle: it defines
//   window.tandiBindings[module].Service[Method](...args) -> Promise
//     (resolves with the result, rejects with the error text), one function per bound name;
//   window.tandiRuntime.EventsOn(name, callback) -> unsubscribe.
// Only the transport differs: the desktop window posts to a WebKit script-message handler
// and delivers events by calling window.__tandiEmit(name, data); browser mode uses
// POST /api/call and the Server-Sent-Event stream /api/events (cookie authenticated).
// Either way a call's answer is the object {"result": …} or {"error": "…"}.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tandi::bridge {

enum class Transport {
  kWebKit,  // window.webkit.messageHandlers.tandi, replies with the answer as JSON text
  kHttp,    // fetch("/api/call") and EventSource("/api/events")
};

// The name of the WebKit script-message handler that carries calls.
inline constexpr std::string_view kMessageHandler = "tandi";

// The bridge script for these binding names ("<module>.Service.<Method>"). It is safe to
// place inside an inline <script> element.
std::string Script(const std::vector<std::string>& bindingNames, Transport transport);

// The answer to one call as the page's bridge reads it.
std::string Answer(const nlohmann::json* result, const std::string* error);

// A script that delivers one shell event to the page's listeners (desktop transport).
// `dataJson` must be JSON text; the event is dropped when the page has no bridge yet.
std::string EmitScript(std::string_view eventName, std::string_view dataJson);

// Inserts <script>…</script> into an HTML document so that it runs before every other
// script: right before the first <script> tag, else before </head>, else at the start.
std::string InjectIntoHtml(std::string_view html, std::string_view script);

// JSON text safe to embed in an inline script: "</" is written as "<\/" and U+2028/U+2029
// are escaped. Invalid UTF-8 is replaced rather than refused.
std::string ScriptSafeJson(const nlohmann::json& value);

}  // namespace tandi::bridge
