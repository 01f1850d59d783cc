/*
 * Turns a request target into a complete response. app_target reduces a private-scheme URI to a
 * target, which request_path then checks and decodes for the store lookup. The full and the
 * header-only answer share that lookup and the header building, so both choose the same entry and
 * policy. A failed lookup or decompression becomes a plain-text status response.
 */
#include "core/http.h"

#include "core/ascii.h"

namespace velarix {

// ASCII case is ignored and the first match wins. The pointer refers into `headers`, so it must
// not be kept across a change to that vector.
const std::string* Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (ascii_iequals(h.name, name)) {
      return &h.value;
    }
  }
  return nullptr;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

namespace {

// Returns -1 for a non-digit, which callers must test before combining two values into a byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> request_path(std::string_view target) {
  // The cut comes before decoding, so an encoded "%3F" stays in the path as a literal question
  // mark.
  std::size_t cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  if (target.empty() || target.front() != '/') return std::nullopt;

  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      // Both digits must exist: "/%4" has size 3 and its "%" at 1, so 1 + 2 reaches the end and is
      // refused.
      if (i + 2 >= target.size()) return std::nullopt;
      int hi = hex_value(target[i + 1]);
      int lo = hex_value(target[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      char decoded = static_cast<char>(hi * 16 + lo);
      // An encoded separator would let one segment pose as two.
      if (decoded == '/' || decoded == '\\') return std::nullopt;
      c = decoded;
      i += 2;
    }
    // Tests raw and decoded characters alike, so "%00" fails too. Decoding happens once: "%252e"
    // ends as the literal text "%2e".
    if (c == '\0' || c == '\\') return std::nullopt;
    path.push_back(c);
  }

  // Segment check on the decoded text, so "%2e%2e" counts as "..".
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view seg(path.data() + start, end - start);
    if (seg == "." || seg == "..") return std::nullopt;
    // An empty segment is accepted only at the very end, which lets "/" and "/a/" through while
    // "/a//b" is refused.
    if (seg.empty() && end != path.size()) return std::nullopt;  // "//"
    start = end + 1;
  }
  return path;
}

std::optional<std::string> app_target(std::string_view uri) {
  constexpr std::string_view prefix = "velarix://app";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() == '?' || rest.front() == '#') return "/" + std::string(rest);
  if (rest.front() != '/') return std::nullopt;  // e.g. velarix://application/
  return std::string(rest);
}

Response status_response(int status) {
  Response r;
  r.status = status;
  std::string_view text = reason_phrase(status);
  r.body.assign(text.begin(), text.end());
  r.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return r;
}

namespace {

Response typed_response(std::string_view path, std::span<const std::uint8_t> head,
                        std::string_view csp) {
  Response r;
  std::string_view type = content_type_for(path, head);
  r.headers.push_back({"Content-Type", std::string(type)});
  // The policy is attached by resolved type, so the index page served for an unusable target
  // carries it as well.
  if (is_html_type(type)) r.headers.push_back({"Content-Security-Policy", std::string(csp)});
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return r;
}

const AssetEntry* resolve_target(const AssetStore& store, std::string_view target) {
  std::optional<std::string> path = request_path(target);
  return store.resolve(path ? std::string_view(*path) : "/index.html");
}

}  // namespace

Response asset_response(const AssetStore& store, std::string_view target, std::string_view csp) {
  const AssetEntry* entry = resolve_target(store, target);
  if (entry == nullptr) return status_response(404);  // empty store
  Result<std::vector<std::uint8_t>> bytes = store.decompress(*entry);
  if (!bytes) return status_response(500);
  // The headers must be built before the next line moves the bytes away, since the content type
  // may depend on them.
  Response r = typed_response(entry->path, bytes.value(), csp);
  r.body = std::move(bytes.value());
  return r;
}

Response asset_head_response(const AssetStore& store, std::string_view target,
                             std::string_view csp) {
  const AssetEntry* entry = resolve_target(store, target);
  if (entry == nullptr) return status_response(404);
  // Stays empty when the extension settles the type, in which case nothing is decompressed.
  std::vector<std::uint8_t> head;
  // The extension alone decides most types; only the rest need their first bytes.
  if (content_type_for(entry->path, {}) == "application/octet-stream") {
    Result<std::vector<std::uint8_t>> lead = store.leading_bytes(*entry, kSniffBytes);
    if (!lead) return status_response(500);
    head = std::move(lead.value());
  }
  Response r = typed_response(entry->path, head, csp);
  // Taken from the entry's recorded size, so the length is known without decoding the body.
  r.head_length = entry->raw_size;
  return r;
}

}  // namespace velarix
