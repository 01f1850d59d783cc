// minisign signatures against the compiled-in public key: the prehashed form
// (Ed25519 over BLAKE2b-512 of the file) and the legacy one, each with its trusted
// comment signed too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velarix::update {

inline constexpr std::size_t kMaxSignatureBytes = 4096;

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The compiled-in form: the whole public key file (comment line + key line)
// base64-encoded into one 152-character string. The bare key line is accepted too.
Result<PublicKey> parse_public_key(std::string_view encoded);

struct Signature {
  bool prehashed = false;  // "ED": Ed25519 over BLAKE2b-512 of the file; "Ed": over the file
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> sig{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_sig{};
};

// Accepts the .minisig text itself or that text base64-encoded on one line.
Result<Signature> parse_signature(std::string_view text);

// Fills `out` with the next bytes; 0 at the end.
using ReadNext = std::function<Result<std::size_t>(std::span<std::uint8_t> out)>;
// Verifies what `next` reads (in pieces for the prehashed form).
Result<void> verify_stream(const PublicKey& key, const Signature& sig, const ReadNext& next);
Result<void> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view bytes);
// The trusted comment alone, before anything is downloaded.
Result<void> verify_comment(const PublicKey& key, const Signature& sig);

}  // namespace velarix::update
