/*
 * Decodes minisign keys and signatures into fixed-size fields and verifies files against them with
 * libsodium. The parse functions check structure and lengths only; the verify functions first
 * compare key ids, then check the Ed25519 signatures. verify_bytes and verify_stream check the
 * file and the trusted comment, while verify_comment covers the comment alone. The prehashed flag
 * set by parse_signature decides whether the signed message is the file itself or its 64-byte
 * hash.
 */
#include "core/update/signature.h"

#include <cstring>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/update/libraries.h"

namespace velarix::update {

namespace {

// Gives nothing when the text is not padded standard base64, when the result exceeds max_out, or
// when the libraries cannot be loaded. Callers report all of these as malformed input.
std::optional<std::string> base64_decode(std::string_view text, std::size_t max_out) {
  Result<const Libraries*> libs = libraries();
  if (!libs) return std::nullopt;
  std::string out(max_out, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if ((*libs)->sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                 text.data(), text.size(), nullptr, &len, &end,
                                 sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so trailing text has to be caught here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

// The lines are views into text, which must outlive them. CRLF endings and trailing blank lines
// are tolerated, but a blank line in the middle still counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = split(text, '\n');
  for (auto& l : lines) {
    if (l.ends_with('\r')) l.remove_suffix(1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

Result<PublicKey> key_from_line(std::string_view line) {
  std::optional<std::string> raw = base64_decode(trim(line), 64);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42, which fixes the copy offsets 2 and 10
  // below.
  if (!raw || raw->size() != 42) return Error{"update public key is malformed"};
  if (raw->compare(0, 2, "Ed") != 0) return Error{"update public key uses an unknown algorithm"};
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view encoded) {
  encoded = trim(encoded);
  if (encoded.empty()) return Error{"update public key is not configured"};
  // 56 base64 characters decode to 56 / 4 * 3 = 42 bytes, the size of a bare key line. Any other
  // length is treated as an encoded key file.
  if (encoded.size() == 56) return key_from_line(encoded);
  if (encoded.size() > 1024) return Error{"update public key is malformed"};
  std::optional<std::string> file = base64_decode(encoded, 1024);
  if (!file) return Error{"update public key is malformed"};
  std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) {
    return Error{"update public key is malformed"};
  }
  return key_from_line(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
  const Error bad{"update signature is unreadable"};
  if (text.size() > kMaxSignatureBytes) return bad;
  std::string decoded;
  // Text without the comment prefix must be the whole signature file in base64, and the decoded
  // form has to start with that prefix.
  if (!text.starts_with("untrusted comment:")) {
    std::optional<std::string> d = base64_decode(trim(text), kMaxSignatureBytes);
    if (!d || !d->starts_with("untrusted comment:")) return bad;
    decoded = std::move(*d);
    // The lines below point into decoded, which therefore lives until the function returns.
    text = decoded;
  }
  std::vector<std::string_view> lines = lines_of(text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // In order: untrusted comment, signature, trusted comment, and the signature over the trusted
  // comment.
  if (lines.size() != 4 || !lines[2].starts_with(kTrusted)) return bad;
  std::optional<std::string> sig = base64_decode(trim(lines[1]), 128);
  std::optional<std::string> global = base64_decode(trim(lines[3]), 128);
  // The first is 2 + 8 + 64 = 74 bytes, and the second is a bare 64-byte signature. The copies
  // below rely on these sizes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad;
  Signature s;
  // The two marks differ only in case, so the comparison must stay case-sensitive.
  if (sig->compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else if (sig->compare(0, 2, "Ed") != 0)
    return bad;
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.sig.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_sig.data(), global->data(), 64);
  return s;
}

namespace {

const Error kBadSignature{"update signature does not match the file; update refused"};

// The trusted comment is signed together with the signature.
bool comment_signed(const Libraries& libs, const PublicKey& key, const Signature& sig) {
  // The signed message is the 64 raw signature bytes followed by the comment without its "trusted
  // comment: " prefix. A 20-byte comment gives 84 bytes. Including the signature ties the comment
  // to that one file.
  std::string global(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  global += sig.trusted_comment;
  return libs.crypto_sign_verify_detached(sig.global_sig.data(),
                                          reinterpret_cast<const unsigned char*>(global.data()),
                                          global.size(), key.key.data()) == 0;
}

// The message is the file for the legacy form and its hash for the prehashed one. Both this
// signature and the comment's must hold.
Result<void> check_signed(const Libraries& libs, const PublicKey& key, const Signature& sig,
                          const unsigned char* message, std::size_t size) {
  if (libs.crypto_sign_verify_detached(sig.sig.data(), message, size, key.key.data()) != 0) {
    return kBadSignature;
  }
  if (!comment_signed(libs, key, sig)) return kBadSignature;
  return {};
}

// Comparing ids only gives a clearer message for a different key; the proof is in the signature
// checks that follow.
Result<const Libraries*> same_key(const PublicKey& key, const Signature& sig) {
  Result<const Libraries*> libs = libraries();
  if (!libs) return libs;
  if (sig.key_id != key.key_id) return Error{"update was signed with another key; update refused"};
  return libs;
}

}  // namespace

Result<void> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view bytes) {
  Result<const Libraries*> found = same_key(key, sig);
  if (!found) return found.error();
  const Libraries& libs = **found;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!sig.prehashed) return check_signed(libs, key, sig, data, bytes.size());
  unsigned char hash[64];
  libs.crypto_generichash(hash, sizeof hash, data, bytes.size(), nullptr, 0);
  return check_signed(libs, key, sig, hash, sizeof hash);
}

// Says nothing about the file, which still needs verify_stream or verify_bytes.
Result<void> verify_comment(const PublicKey& key, const Signature& sig) {
  Result<const Libraries*> found = same_key(key, sig);
  if (!found) return found.error();
  if (!comment_signed(**found, key, sig)) {
    return Error{"update signature does not match its signed comment; update refused"};
  }
  return {};
}

Result<void> verify_stream(const PublicKey& key, const Signature& sig, const ReadNext& next) {
  Result<const Libraries*> found = same_key(key, sig);
  if (!found) return found.error();
  const Libraries& libs = **found;
  crypto_generichash_state state;
  // The hash is unkeyed and 64 bytes long; init, update and final must agree on that length.
  libs.crypto_generichash_init(&state, nullptr, 0, 64);
  std::string whole;  // the legacy form signs the file itself
  std::vector<std::uint8_t> buf(1 << 16);
  // The prehashed form needs memory for one 65536-byte buffer, while the legacy form collects the
  // whole file because the signature check takes its message in one piece. A read error ends the
  // loop without a verdict on the signature.
  for (;;) {
    Result<std::size_t> n = next(buf);
    if (!n) return Error{"cannot read the update file: " + n.error().message};
    if (n.value() == 0) break;
    if (sig.prehashed)
      libs.crypto_generichash_update(&state, buf.data(), n.value());
    else
      whole.append(reinterpret_cast<const char*>(buf.data()), n.value());
  }
  if (!sig.prehashed)
    return check_signed(libs, key, sig, reinterpret_cast<const unsigned char*>(whole.data()),
                        whole.size());
  unsigned char hash[64];
  libs.crypto_generichash_final(&state, hash, sizeof hash);
  return check_signed(libs, key, sig, hash, sizeof hash);
}

}  // namespace velarix::update
