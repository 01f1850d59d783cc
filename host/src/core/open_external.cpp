/*
 * Provides the bridge command that passes a page's URL to the desktop handler. The arguments are
 * checked first, then the URL, and each path through the handler answers the id exactly once, with
 * null on success or an error text.
 */
#include "core/open_external.h"

namespace velarix {

using nlohmann::json;

bool is_external_url_allowed(std::string_view url) {
  if (url.size() > kMaxExternalUrlBytes) return false;
  if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("mailto:")) {
    return false;
  }
  // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and count as control characters.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

namespace {

void open_external(Bridge& bridge, std::uint64_t id, const json& args) {
  for (const auto& [name, value] : args.items()) {
    if (name != "url") return bridge.reject(id, "unexpected argument: " + name);
  }
  auto it = args.find("url");
  if (it == args.end() || !it->is_string()) return bridge.reject(id, "invalid argument: url");
  const std::string& url = it->get_ref<const std::string&>();
  if (!is_external_url_allowed(url)) return bridge.reject(id, std::string(kUnsupportedUrl));
  Result<void> launched = bridge.host().open_uri(url);
  if (!launched) return bridge.reject(id, launched.error().message);
  bridge.resolve(id, nullptr);
}

}  // namespace

Service link_service() {
  return {"links", {{"open_external", open_external}}};
}

}  // namespace velarix
