/*
 * Runs one blocking libcurl transfer per call and passes the received bytes through a callback
 * into a sink that counts them against a cap. Both fetch and download fill a Sink and hand it to
 * transfer, which sets up the handle, performs the request and turns libcurl's code, the HTTP
 * status and the sink's flags into one error text. They differ in where the bytes go, in the cap
 * and in the total time allowed. The libcurl functions come from the table that libraries() loads
 * on first use.
 */
#include "core/update/download.h"

#include <cstring>
#include <memory>
#include <optional>

#include "core/update/libraries.h"
#include "core/update/manifest.h"

namespace velarix::update {

namespace {

// Shared between transfer and on_data for one request. The write pointer is borrowed, so the
// WriteChunk it points to must outlive the transfer.
struct Sink {
  const WriteChunk* write = nullptr;
  std::uint64_t cap = 0;
  std::uint64_t written = 0;
  bool over = false;
  std::optional<std::string> write_error;
};

// The unnamed second parameter is libcurl's element size, which is 1 by its interface, so n is the
// byte count. Returning 0 for a non-empty piece makes libcurl stop with a write error; the over
// and write_error fields keep the real reason for transfer to report.
std::size_t on_data(char* data, std::size_t, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // Checked before writing, so no byte past the cap reaches the callback. With a cap of 10 and 8
  // written, a piece of 3 gives 11 and is refused whole, while a piece of 2 gives exactly 10 and
  // passes.
  if (sink->written + n > sink->cap) {
    sink->over = true;
    return 0;
  }
  if (Result<void> r = (*sink->write)({reinterpret_cast<const std::uint8_t*>(data), n}); !r) {
    sink->write_error = r.error().message;
    return 0;
  }
  sink->written += n;
  return n;
}

Result<void> transfer(const Config& config, const std::string& url, Sink& sink,
                      std::chrono::seconds total) {
  if (!is_https_link(url)) return Error{"update address must be https; refused"};
  Result<const Libraries*> found = libraries();
  if (!found) return found.error();
  const Libraries& libs = **found;
  // The deleter is the loaded function pointer, so every return below frees the handle.
  std::unique_ptr<CURL, decltype(libs.curl_easy_cleanup)> curl(libs.curl_easy_init(),
                                                               libs.curl_easy_cleanup);
  if (!curl) return Error{"cannot start a network transfer"};
  CURL* c = curl.get();
  // Named like curl's own functions so that its type-checking macros wrap these calls too.
  const auto curl_easy_setopt = libs.curl_easy_setopt;
  const auto curl_easy_getinfo = libs.curl_easy_getinfo;
  // Starts zeroed so that the default case below can tell whether libcurl wrote a message or its
  // generic text is needed.
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // https only, also after redirects; certificates and host names checked.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty ca_file leaves libcurl's default certificate store in use.
  if (!config.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file.c_str());
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(config.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(total.count()));
  // Together with the next option, ends a transfer that stays under 1 byte per second for
  // stall_timeout seconds, well before the total time has to run out.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.stall_timeout.count()));
  // Lets libcurl refuse early when the server announces a length over the cap; on_data still
  // counts what arrives when no length is given.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  std::string agent = "velarix/" + config.current_version;
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CURLcode code = libs.curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Libcurl reports success for HTTP error pages too, so the status decides. The body of such a
  // page has already gone to the callback, and a caller must discard what it wrote when this
  // returns an error.
  if (code == CURLE_OK) {
    if (status != 200) return Error{"HTTP " + std::to_string(status)};
    return {};
  }
  // Comes before the size check so that a 404 with an oversized page is reported as HTTP 404 and
  // not as a file that is too large.
  if (status >= 400) return Error{"HTTP " + std::to_string(status)};
  if (sink.over || code == CURLE_FILESIZE_EXCEEDED) {
    return Error{"update file is larger than " + std::to_string(sink.cap) + " bytes; refused"};
  }
  if (sink.write_error) return Error{"cannot write the update file: " + *sink.write_error};
  switch (code) {
    // The first address was already checked for https, so this code is put down to a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error{"update server redirected away from https; refused"};
    case CURLE_OPERATION_TIMEDOUT:
      return Error{"update server did not answer in time"};
    case CURLE_TOO_MANY_REDIRECTS:
      return Error{"update server redirected too many times"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return Error{"update server certificate is not trusted"};
    default:
      return Error{"update server unreachable: " +
                   std::string(message[0] != '\0' ? message : libs.curl_easy_strerror(code))};
  }
}

}  // namespace

Result<std::string> fetch(const Config& config, const std::string& url, std::size_t cap) {
  std::string body;
  const WriteChunk keep = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  };
  Sink sink;
  sink.write = &keep;
  sink.cap = cap;
  if (Result<void> r = transfer(config, url, sink, config.manifest_timeout); !r) return r.error();
  return body;
}

Result<std::uint64_t> download(const Config& config, const std::string& url,
                               const WriteChunk& write) {
  Sink sink;
  sink.write = &write;
  sink.cap = config.max_artifact_bytes;
  if (Result<void> r = transfer(config, url, sink, config.download_timeout); !r) return r.error();
  // Equals the bytes the callback accepted, because on_data adds a piece only after its write
  // succeeded.
  return sink.written;
}

}  // namespace velarix::update
