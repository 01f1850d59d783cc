/*
 * Handles the command that passes a link to the desktop. The arguments are checked first, then the
 * URL's prefix and bytes; a mail link is also rebuilt by plain_mailto, and only the rebuilt text
 * goes to the host. Each path through the handler answers the request id exactly once, by
 * rejecting or resolving it.
 */
#include "core/open_external.h"

namespace velarix {

using nlohmann::json;

bool is_external_url_allowed(std::string_view url) {
  if (url.size() > kMaxExternalUrlBytes) return false;
  if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("mailto:")) {
    return false;
  }
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The address as a mail program would read it after decoding: one address list, nothing that
// starts another field.
bool plain_address(std::string_view encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (c == '%') {
      if (i + 2 >= encoded.size()) return false;
      int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<unsigned char>(hi * 16 + lo);
      i += 2;
    }
    // The test sees the decoded byte, so "%3F" is refused like "?". A decoded "%" is refused too,
    // because "%253F" would turn into "?" if decoded a second time.
    if (c < 0x20 || c == 0x7f || c == '?' || c == '&' || c == '#' || c == '%') return false;
  }
  return true;
}

// Matches "name=" at the start of a field. Only the field's letters are lowered, so `name` must be
// given in lower case; "Subject=Hi" matches "subject", while "subject" without "=" does not.
bool field_named(std::string_view field, std::string_view name) {
  if (field.size() <= name.size() || field[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

void open_external(Bridge& bridge, std::uint64_t id, const json& args) {
  // Any key besides "url" fails the whole call before the URL is looked at.
  for (const auto& [name, value] : args.items()) {
    if (name != "url") return bridge.reject(id, "unexpected argument: " + name);
  }
  auto it = args.find("url");
  if (it == args.end() || !it->is_string()) return bridge.reject(id, "invalid argument: url");
  const std::string& url = it->get_ref<const std::string&>();
  if (!is_external_url_allowed(url)) return bridge.reject(id, std::string(kUnsupportedUrl));
  std::optional<std::string> mail;
  if (url.starts_with("mailto:")) {
    mail = plain_mailto(url);
    if (!mail) return bridge.reject(id, std::string(kUnsupportedUrl));
  }
  // A rebuilt mail link replaces the original here; web URLs pass unchanged.
  Result<void> launched = bridge.host().open_uri(mail ? *mail : url);
  if (!launched) return bridge.reject(id, launched.error().message);
  bridge.resolve(id, nullptr);
}

}  // namespace

std::optional<std::string> plain_mailto(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  // With no "#" find returns npos and substr keeps everything. The cut for the address below
  // relies on the same behaviour.
  url = url.substr(0, url.find('#'));
  const std::size_t question = url.find('?');
  const std::string_view address = url.substr(0, question);
  if (!plain_address(address)) return std::nullopt;
  std::optional<std::string_view> subject, body;
  if (question != std::string_view::npos) {
    std::string_view query = url.substr(question + 1);
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view field = query.substr(0, amp);
      // Without another "&" the query becomes empty, which ends the loop.
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      // The first of each counts, as mail programs read it.
      if (!subject && field_named(field, "subject")) subject = field.substr(8);
      // The 5 skips "body=", as the 8 above skips "subject=". An empty value still counts as the
      // first, so a later duplicate is ignored.
      if (!body && field_named(field, "body")) body = field.substr(5);
    }
  }
  std::string plain = std::string(kScheme) + std::string(address);
  if (subject) plain += "?subject=" + std::string(*subject);
  // The separator depends on whether a subject was written: "mailto:a?attach=f&body=Yo" becomes
  // "mailto:a?body=Yo".
  if (body) plain += std::string(subject ? "&" : "?") + "body=" + std::string(*body);
  return plain;
}

Service link_service() {
  return {"links", {{"open_external", open_external}}};
}

}  // namespace velarix
