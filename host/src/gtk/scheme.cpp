// velarix://app/ — the compiled-in store, plus one-time read URLs.
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "core/http.h"
#include "gtk/main_window.h"

namespace velarix::gtk {

namespace {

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

void finish(WebKitURISchemeRequest* request, Response response) {
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  finish(request, stream, length, response.status, response.headers);
}

}  // namespace

void MainWindow::serve_request(WebKitURISchemeRequest* request) {
  std::optional<std::string> target = app_target(webkit_uri_scheme_request_get_uri(request));
  if (!target) return finish(request, status_response(404));

  std::optional<std::string> path = request_path(*target);
  if (path && path->starts_with(kReadPrefix)) {
    std::unique_ptr<OpenedFile> file;
    if (webkit_uri_scheme_request_get_web_view(request) == view_) {
      file = bridge_.take_read(std::string_view(*path).substr(kReadPrefix.size()));
    }
    if (!file) return finish(request, status_response(404));
    // Our own opener made it; stream the descriptor without copying the file.
    auto* posix = static_cast<PosixFile*>(file.get());
    const gint64 size = static_cast<gint64>(posix->size());
    GInputStream* stream = g_unix_input_stream_new(posix->release(), TRUE);
    return finish(request, stream, size, 200,
                  {{"Content-Type", "application/octet-stream"},
                   {"Content-Length", std::to_string(size)},
                   {"Cache-Control", "no-store"},
                   {"X-Content-Type-Options", "nosniff"}});
  }
  finish(request, asset_response(*context_.assets, *target, context_.csp));
}

}  // namespace velarix::gtk
