// Test support, never part of the program: the window test preloads this library into the
// real `tandi` (LD_PRELOAD) to look into its page from outside.
//
// It wraps webkit_web_view_load_uri: before the first page load it adds the script named by
// TANDI_PROBE_SCRIPT to the web view (at document start, after the program's own scripts)
// and a message channel "tandiProbe" with reply. Each message (a JSON text) is appended as
// one line to the file named by TANDI_PROBE_OUT. The page's console goes to standard output.
#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Function-local, so that they exist before the constructor below fills them.
std::string& ScriptFile() {
  static std::string file;
  return file;
}
std::string& OutFile() {
  static std::string file;
  return file;
}

__attribute__((constructor)) void ReadSettings() {
  if (const char* s = std::getenv("TANDI_PROBE_SCRIPT")) ScriptFile() = s;
  if (const char* o = std::getenv("TANDI_PROBE_OUT")) OutFile() = o;
  // The web and network processes that the program starts must not load the probe.
  unsetenv("LD_PRELOAD");
}

void Reply(WebKitScriptMessageReply* reply, JSCValue* from, const char* text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(from), text);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean OnMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer) {
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  if (!OutFile().empty()) {
    std::ofstream out(OutFile(), std::ios::app);
    out << message << "\n";
  }
  Reply(reply, value, "ok");
  return TRUE;
}

void Install(WebKitWebView* view) {
  std::ifstream in(ScriptFile());
  std::stringstream source;
  source << in.rdbuf();
  // The page's console lines go to the program's standard output, for the test's log.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              TRUE);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tandiProbe",
                                                                        nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tandiProbe",
                   G_CALLBACK(OnMessage), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(source.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  using LoadUri = void (*)(WebKitWebView*, const gchar*);
  static auto real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  static bool installed = false;
  if (!installed && !ScriptFile().empty()) {
    installed = true;
    Install(view);
  }
  real(view, uri);
}
