/*
 * Packs a request or reply into one framed message and unpacks it again. encode() chooses the kind
 * byte for frame(); the decoders let unframe() check the frame and then accept only their own
 * kinds, so a reply is never taken for a request.
 */
#include "serve/handover.h"

#include <cstdint>

namespace velarix::serve {

namespace {

// "VLX1", a kind byte, the payload's length (4 bytes, little-endian), the payload.
constexpr std::string_view kMagic = "VLX1";
constexpr std::size_t kFrame = 4 + 1 + 4;

std::string frame(char kind, std::string_view payload) {
  std::string out(kMagic);
  out += kind;
  const auto n = static_cast<std::uint32_t>(payload.size());
  // Lowest byte first: a length of 300 (0x012C) goes out as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xff);
  out += payload;
  return out;
}

// The payload points into the bytes given to unframe(); the decoders copy it.
struct Frame {
  char kind;
  std::string_view payload;
};

std::optional<Frame> unframe(std::string_view bytes) {
  if (bytes.size() < kFrame || bytes.size() > kMaxHandoverBytes) return std::nullopt;
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    // Without the unsigned cast a byte from 0x80 up could be sign-extended and spoil the higher
    // bits.
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[5 + i])) << (8 * i);
  }
  // An exact match refuses both a cut-off message and trailing bytes.
  if (n != bytes.size() - kFrame) return std::nullopt;
  return Frame{bytes[4], bytes.substr(kFrame)};
}

}  // namespace

std::string encode(const HandoverRequest& request) {
  return request.with_file ? frame('F', request.path) : frame('L', {});
}

std::string encode(const HandoverReply& reply) {
  return frame(reply.ok ? 'U' : 'E', reply.text);
}

std::optional<HandoverRequest> decode_request(std::string_view bytes) {
  std::optional<Frame> f = unframe(bytes);
  if (!f) return std::nullopt;
  if (f->kind == 'L' && f->payload.empty()) return HandoverRequest{};
  if (f->kind == 'F' && !f->payload.empty()) return HandoverRequest{true, std::string(f->payload)};
  return std::nullopt;
}

std::optional<HandoverReply> decode_reply(std::string_view bytes) {
  std::optional<Frame> f = unframe(bytes);
  if (!f || (f->kind != 'U' && f->kind != 'E')) return std::nullopt;
  return HandoverReply{f->kind == 'U', std::string(f->payload)};
}

}  // namespace velarix::serve
