// Web-process extension: the page side of whole-file reads (see reader_protocol.h).
// It can read only a descriptor the host chose to send for a read URL it issued; the
// page never names a path here.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/window_config.h"
#include "gtk/reader_protocol.h"

namespace {

using velarix::gtk::kReadFunction;
using velarix::gtk::kReadMessage;
using velarix::gtk::kReadReplyType;

WebKitWebExtension* g_extension = nullptr;

// One read in flight: the page's two callbacks and, once the host answered, the file
// and the buffer it is read into.
struct Read {
  JSCValue* done = nullptr;
  JSCValue* fail = nullptr;
  int fd = -1;
  guint64 size = 0;
  // Made by the page's engine (it may not adopt outside memory); its storage does not
  // move, and holding the value keeps it alive while another thread fills it.
  JSCValue* buffer = nullptr;
  guint8* data = nullptr;
  gsize length = 0;
  std::string error;

  ~Read() {
    if (fd >= 0) close(fd);
    g_clear_object(&buffer);
    g_clear_object(&done);
    g_clear_object(&fail);
  }
};

// Back on the page's thread: exactly one of the callbacks runs.
void settle(Read* read) {
  JSCContext* context = jsc_value_get_context(read->done);
  JSCValue* result = nullptr;
  JSCValue* callback = read->done;
  if (!read->error.empty()) {
    result = jsc_value_new_string(context, read->error.c_str());
    callback = read->fail;
  } else if (read->length == read->size) {
    result = JSC_VALUE(g_object_ref(read->buffer));
  } else {
    // The file shrank since it was opened: only what was there.
    result = jsc_value_object_invoke_method(read->buffer, "slice", G_TYPE_DOUBLE, 0.0,
                                            G_TYPE_DOUBLE, double(read->length), G_TYPE_NONE);
  }
  if (result != nullptr) {
    JSCValue* ignored = jsc_value_function_call(callback, JSC_TYPE_VALUE, result, G_TYPE_NONE);
    g_clear_object(&ignored);
    g_object_unref(result);
  }
  delete read;
}

// Off the page's thread: at most the size the host announced, so a file that grew
// since the page checked its ceiling gives no more than that.
void read_whole(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<Read*>(data);
  while (read->length < read->size) {
    const gsize want = std::min<guint64>(read->size - read->length, gsize{1} << 30);
    const ssize_t n =
        pread(read->fd, read->data + read->length, want, static_cast<off_t>(read->length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read->error = std::strerror(errno);
      break;
    }
    if (n == 0) break;  // shorter now than when it was opened
    read->length += static_cast<gsize>(n);
  }
  close(read->fd);
  read->fd = -1;
  g_task_return_boolean(task, TRUE);
}

// A zeroed buffer of the announced size, or an error text when the engine refuses it.
void make_buffer(Read* read) {
  JSCContext* context = jsc_value_get_context(read->done);
  JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, read->size);
  if (jsc_context_get_exception(context) != nullptr || bytes == nullptr) {
    jsc_context_clear_exception(context);
    g_clear_object(&bytes);
    read->error = "out of memory";
    return;
  }
  read->buffer = jsc_value_typed_array_get_buffer(bytes);
  g_object_unref(bytes);
  gsize size = 0;
  read->data = static_cast<guint8*>(jsc_value_array_buffer_get_data(read->buffer, &size));
  if (size != read->size || (size > 0 && read->data == nullptr)) read->error = "out of memory";
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<Read*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (reply == nullptr) {
    read->error = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return settle(read);
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(kReadReplyType))) {
    read->error = "malformed answer";
  } else {
    const char* text = nullptr;
    g_variant_get(params, "(&st)", &text, &read->size);
    if (*text != '\0') {
      read->error = text;
    } else if (fds == nullptr || g_unix_fd_list_get_length(fds) != 1) {
      read->error = "no file in the answer";
    } else {
      read->fd = g_unix_fd_list_get(fds, 0, &error);
      if (read->fd < 0) {
        read->error = error != nullptr ? error->message : "no file in the answer";
        g_clear_error(&error);
      }
    }
  }
  g_object_unref(reply);
  if (read->error.empty()) make_buffer(read);
  if (!read->error.empty()) return settle(read);
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer) {
        settle(static_cast<Read*>(g_task_get_task_data(G_TASK(res))));
      },
      nullptr);
  g_task_set_task_data(task, read, nullptr);
  g_task_run_in_thread(task, read_whole);
  g_object_unref(task);
}

// kReadFunction(url, done, fail)
void read_function(const char* url, JSCValue* done, JSCValue* fail, gpointer page_id) {
  if (url == nullptr || !jsc_value_is_function(done) || !jsc_value_is_function(fail)) {
    jsc_context_throw(jsc_context_get_current(), "expected (url, done, fail)");
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, *static_cast<guint64*>(page_id));
  auto* read = new Read;
  read->done = JSC_VALUE(g_object_ref(done));
  read->fail = JSC_VALUE(g_object_ref(fail));
  if (page == nullptr || !g_utf8_validate(url, -1, nullptr)) {
    read->error = page == nullptr ? "no page" : "invalid read address";
    return settle(read);
  }
  WebKitUserMessage* message = webkit_user_message_new(kReadMessage, g_variant_new("(s)", url));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, read);
}

bool on_app_origin(const char* uri) {
  const std::string_view origin = velarix::kAppOrigin;
  const std::string_view u = uri != nullptr ? uri : "";
  return u.starts_with(origin) && u.size() > origin.size() && u[origin.size()] == '/';
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  // Frames the document makes for hostile content never get it.
  if (!webkit_frame_is_main_frame(frame) || !on_app_origin(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* page_id = g_new(guint64, 1);
  *page_id = webkit_web_page_get_id(page);
  JSCValue* function =
      jsc_value_new_function(context, kReadFunction, G_CALLBACK(read_function), page_id, g_free,
                             G_TYPE_NONE, 3, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Not writable, enumerable or configurable: page code cannot swap it.
  jsc_value_object_define_property_data(global, kReadFunction, JSCValuePropertyFlags(0), function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
