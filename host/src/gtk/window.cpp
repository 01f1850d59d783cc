/*
 * Builds the GTK window with its web view and carries traffic between the page and bridge_.
 * create() sets up the web context, then the content manager, the view and the window, and starts
 * the load last, when the handlers are connected. Page messages enter through on_script_message;
 * replies and events go back through run_script, which drops them once another document is shown.
 * The callbacks hold this object as a bare pointer, so it must outlive the signals that can reach
 * it.
 */
#include <cstdio>

#include "core/bridge_script.h"
#include "core/window_config.h"
#include "gtk/downloads.h"
#include "gtk/main_window.h"
#include "gtk/test_hooks.h"
#include "posix/system.h"

namespace velarix::gtk {

namespace {

// The null test must come first, since a string_view cannot be built from null; a view without an
// address yields null.
bool starts_with(const char* s, std::string_view prefix) {
  return s != nullptr && std::string_view(s).starts_with(prefix);
}

bool on_app_origin(const char* uri) {
  return starts_with(uri, std::string(kAppOrigin) + "/");
}

// A file drag from another program; drags inside the page stay WebKit's.
bool is_external_file_drag(GtkWidget* widget, GdkDragContext* ctx) {
  if (gtk_drag_get_source_widget(ctx) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  // The list belongs to the drag context and is not freed here. Atoms are interned, so comparing
  // pointers is enough.
  for (GList* t = gdk_drag_context_list_targets(ctx); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  (void)widget;
  return false;
}

}  // namespace

// No GTK object exists until create(). The app installs itself here so that its additions are in
// place before create() reads bridge_.script().
MainWindow::MainWindow(const Context& context, const AppDescription& app)
    : context_(context), bridge_(context.grants, *this), navigation_(context.window.url) {
  app.install(bridge_);
}

// Drops the two references create() took. view_ belongs to its container and window_ to GTK, so
// neither is released here.
MainWindow::~MainWindow() {
  if (content_ != nullptr) g_object_unref(content_);
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

Result<void> MainWindow::create() {
  const WindowConfig& cfg = context_.window;

  // Nothing is kept between runs.
  web_context_ = webkit_web_context_new_ephemeral();
  // Every hostile file is parsed in the web process: it runs in WebKit's bubblewrap
  // sandbox, which must be chosen before the first view starts it.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  // Our one web-process extension: whole-file reads for the page (reader_protocol.h).
  webkit_web_context_set_web_extensions_directory(web_context_, VELARIX_WEB_EXTENSIONS_DIR);
  // The test build replaces the directory set just above, so this call has to come after it.
  adjust_web_context(web_context_);
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(
      web_context_, scheme.c_str(),
      [](WebKitURISchemeRequest* r, gpointer self) {
        static_cast<MainWindow*>(self)->serve_request(r);
      },
      this, nullptr);
  // Secure + CORS-enabled: crypto.subtle, module workers, fetch and
  // WebAssembly streaming work on the document's own origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content_ = webkit_user_content_manager_new();
  // The pattern and the top-frame setting keep the bridge script out of subframes and other
  // origins; document start puts it ahead of the page's own scripts.
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_.script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  const std::string handler(kMessageHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler(content_, handler.c_str())) {
    return Error{"cannot register the message handler"};
  }
  // The signal detail limits this to messages sent under our handler name. No view uses the
  // manager yet, so none can arrive before the connection is made.
  g_signal_connect(content_, ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  if (!cfg.keyboard_zoom) {
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom_changed), this);
  }
  // Connected handlers run before the widget's own for these signals, which lets them keep an
  // external file drag away from WebKit.
  if (cfg.native_file_drop) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  }
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        std::fprintf(stderr, "velarix: web process terminated (%d)\n", int(reason));
      }),
      nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(cfg.title);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), cfg.width, cfg.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), cfg.resizable);
  // Position left to the window manager: no gtk_window_set_position.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  ask_before_downloads(web_context_, GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  const std::string url(cfg.url);
  trace_point("load");
  // Loading is asynchronous: success from create() means only that it was started. Later progress
  // arrives in on_load_changed and on_load_failed.
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

bool MainWindow::on_our_document() const {
  return view_ != nullptr && on_app_origin(webkit_web_view_get_uri(view_));
}

// Fire and forget: with no callback given, the script's result and any exception are dropped.
void MainWindow::run_script(const std::string& script) {
  if (!on_our_document()) return;  // answers go to our document only
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::settle(const Reply& reply) {
  run_script(settle_script(reply));
}

void MainWindow::emit(std::string_view event, const nlohmann::json& payload) {
  run_script(emit_script(event, payload));
}

// Returns at once. The callback later runs with the chosen path, or with nullopt when the dialog
// is cancelled, closed or has no local file name to give.
void MainWindow::show_open_dialog(std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "打开文件", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  using Done = std::function<void(std::optional<std::string>)>;
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     // Takes over the heap copy made at connection time, so it is freed when this
                     // handler ends. That relies on the response coming once per dialog.
                     std::unique_ptr<Done> cb(static_cast<Done*>(data));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         path = f;
                         g_free(f);
                       }
                     }
                     g_object_unref(d);
                     (*cb)(std::move(path));
                   }),
                   new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Success never returns, because the process image is replaced; a caller that gets a result has an
// error to report.
Result<void> MainWindow::restart() {
  // By path, not /proc/self/exe: after an update that names the replaced image.
  return restart_program(running_program());
}

// Queues the task for the main loop, and may be called from another thread. The task never runs
// inside post() itself, and default priority keeps it from waiting behind redraws. The destroy
// callback frees it after its single run, or if the source is removed first.
void MainWindow::post(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

Result<void> MainWindow::open_uri(const std::string& uri) {
  // GIO finds the desktop's default handler for the scheme and starts it with the
  // URL as one argument; no shell sees the text.
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  // The message is copied before g_clear_error frees its owner.
  std::string message = error != nullptr ? error->message : "launch failed";
  g_clear_error(&error);
  return Error{std::move(message)};
}

void MainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The address is read from the view at delivery, not taken from the message, so the page cannot
  // state its own origin. No address becomes an empty string.
  const char* uri = webkit_web_view_get_uri(self->view_);
  Origin origin{self->context_.window.label, uri != nullptr ? uri : ""};
  self->bridge_.on_message(origin, text);
  g_free(text);
}

// A decision starts as refused and a case must allow it. FALSE leaves an allowed one to WebKit's
// default handling; TRUE says the refusal was dealt with here.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  bool allowed = false;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      allowed = self->navigation_.allows(uri != nullptr ? uri : "");
      break;
    }
    // Subframe documents pass this case; only the main frame's own document has to satisfy
    // navigation_ a second time.
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Navigations do not say which frame they move; responses do.
      allowed = !webkit_response_policy_decision_is_main_frame_main_resource(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision)) ||
                self->navigation_.allows_main_document();
      break;
    default:  // no second window
      break;
  }
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (event == WEBKIT_LOAD_COMMITTED) self->navigation_.committed();
  // Reloads finish too, so the flag limits the trace line and the hook below to the first finished
  // load.
  if (event != WEBKIT_LOAD_FINISHED || self->loaded_once_) return;
  self->loaded_once_ = true;
  trace_point("loaded");
  // The test build keeps this function and may call it long after loading, so self must still be
  // alive then.
  on_document_loaded(self->view_, [self](const std::vector<std::string>& paths) {
    self->bridge_.deliver_drop(paths);
  });
}

// TRUE suppresses WebKit's error page. If the main document was allowed, FALSE lets that page
// appear.
gboolean MainWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                    gpointer self_ptr) {
  // A refused navigation ends as a failed load: the document stays, with no error page.
  return !static_cast<MainWindow*>(self_ptr)->navigation_.allows_main_document();
}

void MainWindow::on_zoom_changed(GObject* object, GParamSpec*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  // Setting the level raises this notification again, and the comparison ends the cycle: 1.1 is
  // set to 1.0, the second call sees 1.0 and stops.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean MainWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time,
                                    gpointer) {
  if (!is_external_file_drag(widget, ctx)) return FALSE;
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;  // WebKit never sees it as a browser drag
}

void MainWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer) {
  // This signal has no return value to claim it with, so the emission is stopped instead; WebKit
  // was not told that the drag had entered.
  if (is_external_file_drag(widget, ctx)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean MainWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time,
                                  gpointer self_ptr) {
  if (!is_external_file_drag(widget, ctx)) return FALSE;
  // Raised before the data is requested, so that on_drag_data_received recognises the reply as
  // ours.
  static_cast<MainWindow*>(self_ptr)->drop_pending_ = true;
  gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void MainWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                                       GtkSelectionData* data, guint, guint time,
                                       gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // Without a pending drop the data answers a request made by WebKit, and is left for its handler.
  if (!self->drop_pending_) return;
  self->drop_pending_ = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u != nullptr; ++u) {
      // Escapes are decoded, so a file entry for /tmp/a%20b gives /tmp/a b. An entry that is not a
      // local file, such as an http one, gives null and is skipped.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // Success is reported only if some path was usable. FALSE tells the source not to delete its
  // files, as this is a copy.
  gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  self->bridge_.deliver_drop(paths);
}

}  // namespace velarix::gtk
