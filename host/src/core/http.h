// Request routing shared by the private scheme and velarix-serve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_store.h"

namespace velarix {

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::vector<std::uint8_t> body;
  // Set on answers to HEAD: the length the body would have; `body` stays empty.
  std::optional<std::size_t> head_length;

  const std::string* header(std::string_view name) const;
};

std::string_view reason_phrase(int status);

// Strips query and fragment and percent-decodes. Returns nothing for a target
// that could name something outside the store's key space: not starting with
// "/", bad escapes, NUL, backslashes, encoded slashes, "." or ".." segments.
std::optional<std::string> request_path(std::string_view target);

// "velarix://app/x?y" -> "/x?y"; nothing for any other scheme or host.
std::optional<std::string> app_target(std::string_view uri);

// Prefix under which one-time read URLs live on the private scheme.
inline constexpr std::string_view kReadPrefix = "/__read/";

// Answers a request target from the store: lookup order, content type, the
// policy header on HTML. Unsafe targets fall back to "/index.html".
Response asset_response(const AssetStore& store, std::string_view target, std::string_view csp);
// The same headers without the body: decodes at most the few leading bytes
// that the content type may need.
Response asset_head_response(const AssetStore& store, std::string_view target,
                             std::string_view csp);

Response status_response(int status);

}  // namespace velarix
