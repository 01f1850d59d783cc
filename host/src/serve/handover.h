// What a second start of the program asks the running one, and the answer, as
// bytes on the platform's private channel (a named pipe on Windows): open one more
// tab, on the landing page or with a file. The path travels in the platform's own
// encoding (UTF-16LE on Windows), exactly as the second start was given it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velarix::serve {

// Longer than any path (32,767 UTF-16 units) with its frame.
inline constexpr std::size_t kMaxHandoverBytes = 70 * 1024;

struct HandoverRequest {
  bool with_file = false;
  std::string path;  // platform encoding; empty without a file
};

struct HandoverReply {
  bool ok = false;
  std::string text;  // the new tab's address, or why there is none (UTF-8)
};

std::string encode(const HandoverRequest& request);
std::string encode(const HandoverReply& reply);
// Nothing for anything but one whole, well-formed message.
std::optional<HandoverRequest> decode_request(std::string_view bytes);
std::optional<HandoverReply> decode_reply(std::string_view bytes);

}  // namespace velarix::serve
