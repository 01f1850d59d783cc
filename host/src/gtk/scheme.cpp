// velarix://app/ — the compiled-in store, plus one-time read URLs, fetched on the
// scheme or taken by the web-process extension as a descriptor.
#include <gio/gunixfdlist.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <cstring>

#include "core/http.h"
#include "gtk/main_window.h"
#include "gtk/reader_protocol.h"
#include "gtk/test_hooks.h"

namespace velarix::gtk {

namespace {

// Takes over the caller's reference to `stream`: the response holds its own, so the unref at the
// end leaves WebKit as the one keeping the stream alive while it reads. Callers must not touch
// `stream` afterwards.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
            const std::vector<Header>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  const std::string reason(reason_phrase(status));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason.c_str());
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const Header& h : headers) {
    soup_message_headers_append(soup, h.name.c_str(), h.value.c_str());
    // Once headers are set the page sees these, so the type goes in here too.
    if (h.name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(response, h.value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, soup);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Serves a response held in memory by wrapping its body in a stream and handing that to the
// overload above.
void finish(WebKitURISchemeRequest* request, Response response) {
  // The body moves to the heap because WebKit may read the stream after this function returns.
  // GBytes wraps the vector without copying and deletes it when the last reference goes.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream keeps its own reference, so the body outlives this one.
  g_bytes_unref(bytes);
  finish(request, stream, length, response.status, response.headers);
}

}  // namespace

// Shared by both read routes, so a URL taken through one is spent for the other. The part of the
// path after kReadPrefix is the token the bridge looks up.
std::unique_ptr<OpenedFile> MainWindow::take_read(const char* uri) {
  std::optional<std::string> target = app_target(uri != nullptr ? uri : "");
  if (!target) return nullptr;
  std::optional<std::string> path = request_path(*target);
  if (!path || !path->starts_with(kReadPrefix)) return nullptr;
  std::unique_ptr<OpenedFile> file =
      bridge_.take_read(std::string_view(*path).substr(kReadPrefix.size()));
  if (file && tracing()) trace_point("read-taken");
  return file;
}

void MainWindow::serve_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> target = app_target(uri);
  if (!target) return finish(request, status_response(404));
  if (tracing()) trace_point("request", *target);

  std::optional<std::string> path = request_path(*target);
  if (path && path->starts_with(kReadPrefix)) {
    std::unique_ptr<OpenedFile> file;
    // A request from another view leaves `file` null and gets the 404 without spending the token.
    if (webkit_uri_scheme_request_get_web_view(request) == view_) file = take_read(uri);
    if (!file) return finish(request, status_response(404));
    // Our own opener made it; stream the descriptor without copying the file.
    auto* posix = static_cast<PosixFile*>(file.get());
    const gint64 size = static_cast<gint64>(posix->size());
    // TRUE makes the stream close the descriptor that release() gave up.
    GInputStream* stream = g_unix_input_stream_new(posix->release(), TRUE);
    return finish(request, stream, size, 200,
                  {{"Content-Type", "application/octet-stream"},
                   {"Content-Length", std::to_string(size)},
                   {"Cache-Control", "no-store"},
                   {"X-Content-Type-Options", "nosniff"}});
  }
  // Microseconds; the clock is read only when tracing.
  const gint64 began = tracing() ? g_get_monotonic_time() : 0;
  Response response = asset_response(*context_.assets, *target, context_.csp);
  if (tracing()) {
    trace_point("asset", *target + " " + std::to_string(g_get_monotonic_time() - began));
  }
  finish(request, std::move(response));
}

// FALSE leaves messages of other names to other handlers. Once the name matches, each path sends
// one reply and returns TRUE.
gboolean MainWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                     gpointer self_ptr) {
  if (std::strcmp(webkit_user_message_get_name(message), kReadMessage) != 0) return FALSE;
  auto* self = static_cast<MainWindow*>(self_ptr);
  // The typed `size` parameter matters: "t" reads a 64-bit variadic argument, and a bare 0 would
  // be passed as an int.
  auto answer = [message](const char* error, guint64 size, GUnixFDList* fds) {
    GVariant* params = g_variant_new(kReadReplyType, error, size);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new_with_fd_list(kReadMessage, params, fds));
  };
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(kReadRequestType))) {
    answer("malformed message", 0, nullptr);
    return TRUE;
  }
  const char* url = nullptr;
  // "&s" borrows the string from `params`, so `url` is not freed and is valid only while the
  // message lives.
  g_variant_get(params, "(&s)", &url);
  // Same answer as the scheme's for a token that is unknown, used or not ours.
  std::unique_ptr<OpenedFile> file = self->on_our_document() ? self->take_read(url) : nullptr;
  // Also null when the view shows a foreign document; take_read is then not called and the token
  // stays unspent.
  if (!file) {
    answer("not found", 0, nullptr);
    return TRUE;
  }
  auto* posix = static_cast<PosixFile*>(file.get());
  const guint64 size = posix->size();
  int fd = posix->release();
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd now
  // A 5-byte file is answered with ("", 5) and one descriptor; the extension rejects a success
  // reply carrying any other number.
  answer("", size, fds);
  // The reply holds its own reference to the list, so the descriptor stays open until it is sent.
  g_object_unref(fds);
  return TRUE;
}

}  // namespace velarix::gtk
