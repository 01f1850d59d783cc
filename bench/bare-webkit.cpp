// The reference for bench/host-coldstart: the least a GTK 3 + WebKitGTK program
// does to show a page from a custom scheme. Same context settings, window size and
// "painted" probe as the test host; no assets, bridge or modules of ours.
//   BARE_EVAL     expression polled after the load finished (may be a promise);
//                 "EVAL: <result>" is printed whenever the result changes
//   BARE_EVAL_MS  poll interval, default 5
//   BARE_CJK      show a line of Chinese instead of Latin
// TRACE lines carry wall-clock microseconds, like the test host's.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kPage[] = "<!doctype html><body><div id=\"root\"><p>bare</p></div></body>";
// With BARE_CJK set: one Chinese line, so the first use of the system's CJK font
// (which any page in Chinese pays) shows up in the reference too.
const char kPageCjk[] =
    "<!doctype html><meta charset=\"utf-8\"><body><div id=\"root\"><p>晴川文阅 "
    "bare</p></div></body>";

struct Probe {
  WebKitWebView* view = nullptr;
  std::string body;
  guint interval_ms = 5;
  std::string last;
  bool requested = false;
};

void trace(const char* name) {
  std::printf("TRACE: %lld %s\n", static_cast<long long>(g_get_real_time()), name);
  std::fflush(stdout);
}

void poll(Probe* p);

void on_result(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
  std::string text = "!error";
  if (value != nullptr) {
    char* s = jsc_value_to_string(value);
    text = s != nullptr ? s : "";
    g_free(s);
    g_object_unref(value);
  }
  if (text != p->last) {
    p->last = text;
    std::printf("EVAL: %s\n", text.c_str());
    std::fflush(stdout);
  }
  g_timeout_add(
      p->interval_ms,
      [](gpointer d) -> gboolean {
        poll(static_cast<Probe*>(d));
        return G_SOURCE_REMOVE;
      },
      p);
}

void poll(Probe* p) {
  webkit_web_view_call_async_javascript_function(p->view, p->body.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_result, p);
}

}  // namespace

int main() {
  trace("main");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  static Probe probe;
  if (const char* expr = std::getenv("BARE_EVAL"))
    probe.body = std::string("return (") + expr + "\n);";
  if (const char* ms = std::getenv("BARE_EVAL_MS")) probe.interval_ms = std::max(1, std::atoi(ms));

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(
      context, "bare",
      [](WebKitURISchemeRequest* request, gpointer) {
        if (!probe.requested) {
          probe.requested = true;
          trace("request");
        }
        const bool cjk = std::getenv("BARE_CJK") != nullptr;
        const char* page = cjk ? kPageCjk : kPage;
        const gssize size = cjk ? sizeof kPageCjk - 1 : sizeof kPage - 1;
        GInputStream* stream = g_memory_input_stream_new_from_data(page, size, nullptr);
        webkit_uri_scheme_request_finish(request, stream, size, "text/html");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  probe.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_signal_connect(probe.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     trace("loaded");
                     if (!probe.body.empty()) poll(&probe);
                   }),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  gtk_widget_show_all(window);
  trace("load");
  webkit_web_view_load_uri(probe.view, "bare://app/index.html");
  gtk_main();
  return 0;
}
