// The window `main`: GTK window + WebKitWebView, the private scheme and the
// platform half of the bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "core/bridge.h"
#include "core/context.h"
#include "core/navigation.h"
#include "core/startup.h"
#include "posix/posix_file.h"

namespace velarix::gtk {

class MainWindow final : public BridgeHost {
 public:
  MainWindow(const Context& context, const AppDescription& app);
  ~MainWindow() override;

  // Builds the web context, view and window and starts loading the document.
  Result<void> create();

  Bridge& bridge() { return bridge_; }
  WebKitWebView* view() const { return view_; }

  // BridgeHost
  void settle(const Reply& reply) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void show_open_dialog(std::function<void(std::optional<std::string>)> done) override;
  Result<void> restart() override;
  Result<void> open_uri(const std::string& uri) override;
  FileOpener& files() override { return files_; }
  void post(std::function<void()> task) override;

  // The private scheme and whole-file reads for the page; defined in scheme.cpp.
  void serve_request(WebKitURISchemeRequest* request);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer);

 private:
  bool on_our_document() const;
  // The file behind a one-time read URL of our origin, once; nothing otherwise.
  std::unique_ptr<OpenedFile> take_read(const char* uri);
  void run_script(const std::string& script);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_zoom_changed(GObject*, GParamSpec*, gpointer);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*,
                                    guint, guint, gpointer);

  const Context& context_;
  Bridge bridge_;
  PosixFileOpener files_;
  NavigationGuard navigation_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool drop_pending_ = false;
  bool loaded_once_ = false;
};

}  // namespace velarix::gtk
