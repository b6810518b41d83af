/*
 * Runs the desktop window: a GTK window holding a WebKit view, which loads the program's pages
 * from memory through the tandi scheme and lets page script call bindings by name. A page call
 * reaches OnCall on the main thread, is answered by AnswerFor on a detached thread, and the answer
 * goes back to the main thread through PostReply. Emit and file dialogs requested from other
 * threads are also handed to the main thread with g_main_context_invoke_full. Impl keeps the GTK
 * objects, plus a mutex-guarded ready flag and list of open dialog requests. Run builds
 * everything, loops in gtk_main until the window is destroyed, then cancels pending dialogs, joins
 * the start-up thread and calls the shutdown hook.
 */
#include "platform/window/webview_window.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <future>
#include <string_view>

#include <fmt/format.h>

#include "platform/assets/assets.h"
#include "platform/bridge/bridge_script.h"

namespace tandi::window {
namespace {

using nlohmann::json;

constexpr char kScheme[] = "tandi";
constexpr char kStartPage[] = "tandi://app/";

// The replace handler turns invalid UTF-8 inside strings into replacement characters instead of
// throwing while the JSON is written.
std::string DumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The answer to one page call: {"result": …} or {"error": "…"}.
std::string AnswerFor(BindingTable& bindings, const std::string& body) {
  // Every refusal is turned into an {"error": …} answer instead of being thrown.
  auto fail = [](const std::string& text) { return bridge::Answer(nullptr, &text); };
  // With exceptions disabled, a syntax error yields a discarded value instead of throwing.
  json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return fail("요청 본문이 올바른 JSON 객체가 아닙니다.");
  }
  auto name = request.find("name");
  if (name == request.end() || !name->is_string()) {
    return fail("호출할 기능의 이름(name)이 필요합니다.");
  }
  // A missing "args" counts as an empty list, so {"name":"x"} calls x with no arguments; "args"
  // that is present but not an array is refused.
  json args = request.value("args", json::array());
  if (!args.is_array()) return fail("인자(args)는 목록이어야 합니다.");
  auto result = bindings.Call(name->get<std::string>(), args);
  // The binding table's error text, for example an unknown name or a wrong argument type, becomes
  // the page's error.
  if (!result) return fail(result.error().message);
  return bridge::Answer(&*result, nullptr);
}

// A reply on its way back to the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string answer;
};

gboolean SendReply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  // The page parses the text itself: much quicker than building a large object here.
  JSCValue* value = jsc_value_new_string(p->context, p->answer.c_str());
  // The reply resolves the page's pending promise with this string; the local reference to the
  // value is dropped right after.
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  // Runs once; GLib then calls FreeReply as the destroy notify.
  return G_SOURCE_REMOVE;
}

// Releases the references held by a PendingReply and frees it; GLib calls it after SendReply has
// run.
void FreeReply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
}

// Callable from any thread: on the thread that owns the default main context SendReply runs at
// once, otherwise it is queued there.
void PostReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string answer) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, SendReply,
                             new PendingReply{reply, context, std::move(answer)}, FreeReply);
}

// Only the program's own pages (and the blob/data downloads they make) load in the view.
bool IsOwnPage(const char* uri) {
  // A null URI is treated as empty and is refused.
  std::string_view u = uri ? uri : "";
  return u.starts_with("tandi:") || u.starts_with("about:") || u.starts_with("blob:") ||
         u.starts_with("data:");
}

// "*.xlsx" -> "*.[xX][lL][sS][xX]": GTK matches patterns case-sensitively.
std::string AnyCase(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // In ASCII, setting bit 0x20 gives the lower-case letter and clearing it gives the
      // upper-case one, so 'X' and 'x' both produce "[xX]"; other characters are copied unchanged.
      char lower = static_cast<char>(c | 0x20);
      out += fmt::format("[{}{}]", lower, static_cast<char>(lower & ~0x20));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Shared between the thread that asks for a dialog and the main thread; its promise is fulfilled
// once, through Impl::Settle.
struct WebViewWindow::DialogRequest {
  bool save = false;
  FileDialogOptions options;
  std::promise<Result<std::string>> promise;
  bool settled = false;                   // guarded by Impl::mu
  GtkFileChooserNative* dialog = nullptr;  // main thread only
};

struct WebViewWindow::Impl {
  WebViewWindow* owner = nullptr;

  // Main thread only.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // null once the window is gone
  WebKitWebContext* context = nullptr;
  // The SIGTERM and SIGINT sources from g_unix_signal_add, removed once gtk_main returns.
  guint signalSources[2] = {0, 0};

  std::mutex mu;
  bool ready = false;  // the window exists and has not closed
  // Requests not yet settled; Settle removes them and CancelDialogs settles the rest as cancelled.
  std::vector<std::shared_ptr<DialogRequest>> dialogs;

  std::thread startup;

  // The first settlement wins. A later one, such as a dialog response arriving after cancellation,
  // returns early, so set_value is never called twice on the same promise.
  void Settle(const std::shared_ptr<DialogRequest>& req, Result<std::string> value) {
    std::lock_guard lock(mu);
    if (req->settled) return;
    req->settled = true;
    req->promise.set_value(std::move(value));
    std::erase(dialogs, req);
  }

  bool Settled(const std::shared_ptr<DialogRequest>& req) {
    std::lock_guard lock(mu);
    return req->settled;
  }

  static void OnAsset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as "/".
    auto file = assets::Find(path ? path : "/");
    if (!file) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "찾을 수 없는 경로입니다.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The bytes are part of the executable: the stream reads them in place.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file->body.data(), static_cast<gssize>(file->body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
    // Parameters are cut at the first ';', so "text/html; charset=utf-8" becomes "text/html".
    std::string mime(file->contentType.substr(0, file->contentType.find(';')));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // A call from the page: answered on a thread of its own, replied on the main thread.
  static gboolean OnCall(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

    const char* uri = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
    // Calls are refused once the view is gone, or when the current page is not a tandi: address,
    // such as about:blank.
    if (!uri || !std::string_view(uri).starts_with("tandi:")) {
      std::string text = "허용되지 않은 페이지의 호출입니다.";
      PostReply(reply, context, bridge::Answer(nullptr, &text));
      return TRUE;
    }
    std::string body;
    // A message that is not a string leaves the body empty, which AnswerFor refuses as not being a
    // JSON object.
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      body = text ? text : "";
      g_free(text);
    }
    BindingTable* bindings = &self->owner->bindings_;
    try {
      // The worker gets the binding table pointer and the moved body; the reply and context
      // references travel with it and are released by FreeReply after the main thread has replied.
      std::thread([bindings, body = std::move(body), reply, context] {
        PostReply(reply, context, AnswerFor(*bindings, body));
      }).detach();
    } catch (const std::system_error& e) {
      std::string text = fmt::format("요청을 처리할 스레드를 만들 수 없습니다: {}", e.what());
      PostReply(reply, context, bridge::Answer(nullptr, &text));
    }
    return TRUE;
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    // Response decisions fall through to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only same-view navigation to the program's own addresses goes ahead; other navigations, such
    // as an https link, and every new-window request are ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && IsOwnPage(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The pointers are cleared first so that Emit jobs and dialogs queued later find no window.
  // ready is cleared under the mutex so that FileDialog refuses new requests. gtk_main_quit then
  // ends the loop in Run.
  static void OnDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->view = nullptr;
    self->window = nullptr;
    {
      std::lock_guard lock(self->mu);
      self->ready = false;
    }
    gtk_main_quit();
  }

  static gboolean OnSignal(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // As if the user closed the window: the usual close path, then the shutdown hook.
    if (self->window) {
      gtk_window_close(GTK_WINDOW(self->window));
    } else {
      gtk_main_quit();
    }
    // Kept installed so that a repeated signal is handled again, until Run removes the sources.
    return G_SOURCE_CONTINUE;
  }

  static void OnDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    // The data is a heap copy owned by the signal connection, which deletes it when disconnected;
    // copying it keeps the request alive while it is settled.
    auto req = *static_cast<std::shared_ptr<DialogRequest>*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(dialog), "tandi-impl"));
    std::string chosen;
    // Cancelling or closing the dialog settles with an empty path.
    if (response == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name) chosen = name;
      g_free(name);
    }
    // Cleared so that CancelDialogs does not destroy a dialog that has already answered.
    req->dialog = nullptr;
    self->Settle(req, chosen);
    // Drops the reference that gtk_file_chooser_native_new returned.
    g_object_unref(dialog);
  }

  // Shows one dialog on the main thread; its answer settles the request.
  void ShowDialog(const std::shared_ptr<DialogRequest>& req, bool runHere) {
    // A request cancelled while its show job was queued is skipped.
    if (Settled(req)) return;
    if (!window) {
      Settle(req, Fail(kNoWindowContext));
      return;
    }
    const FileDialogOptions& o = req->options;
    // An empty title falls back to the save or open label.
    std::string title = !o.title.empty() ? o.title : (req->save ? "저장" : "열기");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(window),
        req->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        req->save ? "저장" : "열기", "취소");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (req->save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!o.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, o.defaultName.c_str());
    }
    if (!o.filterPattern.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter,
                               (!o.filterName.empty() ? o.filterName : o.filterPattern).c_str());
      std::string_view patterns = o.filterPattern;  // "*.xlsx" or "*.xlsx;*.xls"
      // Patterns are split on ';', and empty pieces are skipped: "*.xlsx;;*.xls;" adds two
      // patterns.
      while (!patterns.empty()) {
        size_t end = patterns.find(';');
        std::string_view one = patterns.substr(0, end);
        if (!one.empty()) gtk_file_filter_add_pattern(filter, AnyCase(one).c_str());
        patterns = end == std::string_view::npos ? std::string_view() : patterns.substr(end + 1);
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }

    if (runHere) {
      // Only when a dialog is asked for on the main thread itself: a nested loop.
      gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
      std::string chosen;
      if (response == GTK_RESPONSE_ACCEPT) {
        char* name = gtk_file_chooser_get_filename(chooser);
        if (name) chosen = name;
        g_free(name);
      }
      g_object_unref(dialog);
      Settle(req, chosen);
      return;
    }
    // The dialog is recorded so that CancelDialogs can destroy it if the window goes away first.
    req->dialog = dialog;
    g_object_set_data(G_OBJECT(dialog), "tandi-impl", this);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(OnDialogResponse),
        new std::shared_ptr<DialogRequest>(req),
        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<DialogRequest>*>(p); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  // After the window has gone: every dialog still asked for or shown counts as cancelled.
  void CancelDialogs() {
    std::vector<std::shared_ptr<DialogRequest>> open;
    {
      std::lock_guard lock(mu);
      open = dialogs;
    }
    for (auto& req : open) {
      if (GtkFileChooserNative* dialog = req->dialog) {
        req->dialog = nullptr;
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      }
      Settle(req, std::string());
    }
  }
};

WebViewWindow::WebViewWindow(BindingTable& bindings, WindowOptions options)
    : bindings_(bindings), options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
}

WebViewWindow::~WebViewWindow() {
  // Joins the start-up thread if it is still joinable.
  if (impl_->startup.joinable()) impl_->startup.join();
}

Status WebViewWindow::Run() {
  // GTK is given no arguments: the program reads no command line.
  if (!gtk_init_check(nullptr, nullptr)) {
    return Fail("화면(디스플레이)을 열 수 없어 창을 띄우지 못했습니다.");
  }
  Impl& s = *impl_;

  // Website data (local storage above all) beside the executable, not in the user's home.
  std::string dataDir = options_.websiteDataDir;
  // Cache data goes in a "cache" folder under the website data directory.
  std::string cacheDir = dataDir + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  s.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(s.context, kScheme, Impl::OnAsset, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  // Marking the scheme secure and CORS-enabled lets pages loaded from it use features and requests
  // that need a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // The bridge: calls through a script-message handler with reply; the globals are defined
  // by a user script that runs at document start, before any script of the page.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string handler(bridge::kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                        nullptr);
  // The detailed signal name picks out messages sent to this handler only.
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(Impl::OnCall), &s);
  // The injected script defines the page's entries for the names in the binding table.
  std::string script = bridge::Script(bindings_.Names(), bridge::Transport::kWebKit);
  WebKitUserScript* userScript =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, userScript);
  webkit_user_script_unref(userScript);

  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                        "user-content-manager", content, nullptr));
  g_object_unref(content);
  const Colour& bg = options_.background;
  // The same background is given to the view and, through CSS, to the window.
  GdkRGBA rgba{bg.r, bg.g, bg.b, bg.a};
  webkit_web_view_set_background_color(s.view, &rgba);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(Impl::OnDecidePolicy), &s);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(s.window);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_default_size(window, options_.width, options_.height);
  GdkGeometry geometry{};
  geometry.min_width = options_.minWidth;
  geometry.min_height = options_.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  // The colour channels are scaled to 0–255 and rounded, so 0.5 gives 128, while alpha stays a
  // fraction; the doubled braces are literal braces in fmt.
  std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}",
                                 static_cast<int>(bg.r * 255 + 0.5), static_cast<int>(bg.g * 255 + 0.5),
                                 static_cast<int>(bg.b * 255 + 0.5), bg.a);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(s.window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "destroy", G_CALLBACK(Impl::OnDestroy), &s);

  s.signalSources[0] = g_unix_signal_add(SIGTERM, Impl::OnSignal, &s);
  s.signalSources[1] = g_unix_signal_add(SIGINT, Impl::OnSignal, &s);

  gtk_widget_show_all(s.window);
  {
    std::lock_guard lock(s.mu);
    // ready is set after the window is shown and before the start-up hook begins, so the hook can
    // already open dialogs.
    s.ready = true;
  }
  if (options_.onStartup) {
    s.startup = std::thread([this] { options_.onStartup(this); });
  }
  webkit_web_view_load_uri(s.view, kStartPage);

  gtk_main();

  // Cleanup runs in this order: signal sources first, then dialog cancellation, which releases any
  // thread blocked in FileDialog (the start-up thread included) before that thread is joined.
  for (guint& source : s.signalSources) {
    if (source) g_source_remove(source);
    source = 0;
  }
  s.CancelDialogs();
  if (s.startup.joinable()) s.startup.join();
  g_clear_object(&s.context);
  if (options_.onShutdown) options_.onShutdown();
  return Ok();
}

// The script is built on the calling thread. The queued job skips the call if the view has gone,
// and GLib frees the job through the destroy notify either way.
void WebViewWindow::Emit(std::string_view name, const json& data) {
  struct Job {
    Impl* impl;
    std::string script;
  };
  auto* job = new Job{impl_.get(), bridge::EmitScript(name, DumpJson(data))};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        if (j->impl->view) {
          webkit_web_view_evaluate_javascript(j->impl->view, j->script.data(),
                                              static_cast<gssize>(j->script.size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<Job*>(p); });
}

Result<std::string> WebViewWindow::SaveFileDialog(const FileDialogOptions& options) {
  return FileDialog(true, options);
}

Result<std::string> WebViewWindow::OpenFileDialog(const FileDialogOptions& options) {
  return FileDialog(false, options);
}

// The request is registered only while the window is ready. On the main thread the dialog runs in
// a nested loop; on any other thread the show is queued, and this thread blocks until the main
// thread settles the promise.
Result<std::string> WebViewWindow::FileDialog(bool save, const FileDialogOptions& options) {
  auto req = std::make_shared<DialogRequest>();
  req->save = save;
  req->options = options;
  auto answer = req->promise.get_future();
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->ready) return Fail(kNoWindowContext);
    impl_->dialogs.push_back(req);
  }
  if (g_main_context_is_owner(g_main_context_default())) {
    impl_->ShowDialog(req, true);
  } else {
    // GTK belongs to the main thread; this worker waits for the user's answer.
    struct Job {
      Impl* impl;
      std::shared_ptr<DialogRequest> req;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          j->impl->ShowDialog(j->req, false);
          return G_SOURCE_REMOVE;
        },
        new Job{impl_.get(), req}, [](gpointer p) { delete static_cast<Job*>(p); });
  }
  // Returns the chosen path, an empty string when cancelled (including cancellation after the
  // window closed), or the no-window failure.
  return answer.get();
}

}  // namespace tandi::window
