// Without VELARIX_TEST_HOOKS this file is empty of behaviour: the shipped
// program reads no environment. With it (velarix-test-host only):
//   VELARIX_TEST_DROP     newline-separated paths, delivered as a native drop
//                         after load (after the first defined evaluation if EVAL is set)
//   VELARIX_TEST_DROP_EACH  with EVAL: the paths are dropped one at a time instead,
//                         the next one each time the answer changes to one starting
//                         with "next" (many files opened in one window)
//   VELARIX_TEST_EVAL     JS expression (may be a promise), polled; prints
//                         "EVAL: <result>" whenever the result changes
//   VELARIX_TEST_EVAL_MS  poll interval, default 200
//   VELARIX_TEST_TRACE    print start-up timing lines (see trace_point)
//   VELARIX_TEST_SAVE_AS  the save dialog's answer: a path, or empty for cancel
//   VELARIX_TEST_UPDATE_URL, _KEY, _CA  manifest address, public key and CA file
//                         for the updater (time-outs shortened to a few seconds)
// Its web process also loads the test extensions folder (test_extension.cpp).
#include "gtk/test_hooks.h"

#ifdef VELARIX_TEST_HOOKS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#endif

namespace velarix::gtk {

#ifndef VELARIX_TEST_HOOKS

void on_document_loaded(WebKitWebView*, DropFn) {}
void adjust_web_context(WebKitWebContext*) {}
void adjust_update_config(update::Config&) {}
std::optional<std::optional<std::string>> answer_save_dialog(const std::string&) {
  return std::nullopt;
}
bool tracing() {
  return false;
}
void trace_point(std::string_view, std::string_view) {}

#else

namespace {

struct Poller {
  WebKitWebView* view;
  std::string body;
  guint interval_ms;
  std::optional<std::string> last;
  std::vector<std::string> drop_paths;
  DropFn drop;
  bool dropped = false;
  bool each = false;
  std::size_t next = 0;
};

void drop_once(Poller& p) {
  if (p.dropped || p.drop_paths.empty()) return;
  p.dropped = true;
  p.drop(p.drop_paths);
}

void poll(Poller* p);

void on_result(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Poller*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
  std::string text;
  if (value == nullptr) {
    text = std::string("!error: ") + (error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
  } else {
    if (jsc_value_is_undefined(value)) {
      text = "undefined";
    } else {
      char* s = jsc_value_to_string(value);
      text = s != nullptr ? s : "";
      g_free(s);
    }
    g_object_unref(value);
  }
  const bool changed = !p->last || *p->last != text;
  if (changed) {
    p->last = text;
    std::printf("EVAL: %s\n", text.c_str());
    std::fflush(stdout);
  }
  if (p->each) {
    if (changed && text.starts_with("next") && p->next < p->drop_paths.size()) {
      p->drop({p->drop_paths[p->next++]});
    }
  } else if (text != "undefined") {
    // An undefined answer means the page is not ready for the drop yet.
    drop_once(*p);
  }
  g_timeout_add(
      p->interval_ms,
      [](gpointer d) -> gboolean {
        poll(static_cast<Poller*>(d));
        return G_SOURCE_REMOVE;
      },
      p);
}

void poll(Poller* p) {
  webkit_web_view_call_async_javascript_function(p->view, p->body.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_result, p);
}

}  // namespace

void on_document_loaded(WebKitWebView* view, DropFn drop) {
  std::printf("LOADED\n");
  std::fflush(stdout);
  auto* p = new Poller{view, "", 200, std::nullopt, {}, std::move(drop)};
  if (const char* paths = std::getenv("VELARIX_TEST_DROP")) {
    std::istringstream in(paths);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) p->drop_paths.push_back(line);
    }
  }
  if (const char* ms = std::getenv("VELARIX_TEST_EVAL_MS")) {
    p->interval_ms = static_cast<guint>(std::max(1, std::atoi(ms)));
  }
  const char* expr = std::getenv("VELARIX_TEST_EVAL");
  p->each = expr != nullptr && std::getenv("VELARIX_TEST_DROP_EACH") != nullptr;
  if (expr == nullptr) {
    drop_once(*p);
    return;
  }
  p->body = std::string("return (") + expr + "\n);";
  poll(p);
}

void adjust_web_context(WebKitWebContext* context) {
  webkit_web_context_set_web_extensions_directory(context, VELARIX_TEST_WEB_EXTENSIONS_DIR);
}

bool tracing() {
  static const bool on = std::getenv("VELARIX_TEST_TRACE") != nullptr;
  return on;
}

void trace_point(std::string_view name, std::string_view detail) {
  if (!tracing()) return;
  std::printf("TRACE: %lld %.*s%s%.*s\n", static_cast<long long>(g_get_real_time()),
              int(name.size()), name.data(), detail.empty() ? "" : " ", int(detail.size()),
              detail.data());
  std::fflush(stdout);
}

std::optional<std::optional<std::string>> answer_save_dialog(const std::string& suggested) {
  const char* answer = std::getenv("VELARIX_TEST_SAVE_AS");
  if (answer == nullptr) return std::nullopt;
  std::printf("SAVE-AS: %s\n", suggested.c_str());
  std::fflush(stdout);
  if (*answer == '\0') return std::optional<std::string>{};
  return std::optional<std::string>(answer);
}

void adjust_update_config(update::Config& config) {
  if (const char* url = std::getenv("VELARIX_TEST_UPDATE_URL")) config.manifest_url = url;
  if (const char* key = std::getenv("VELARIX_TEST_UPDATE_KEY")) config.public_key = key;
  if (const char* ca = std::getenv("VELARIX_TEST_UPDATE_CA")) config.ca_file = ca;
  config.connect_timeout = config.manifest_timeout = std::chrono::seconds(5);
  config.download_timeout = std::chrono::seconds(20);
  config.stall_timeout = std::chrono::seconds(3);
}

#endif

}  // namespace velarix::gtk
