/*
 * Reads the update manifest into a Manifest for one target and checks it against the claim in the
 * release's signed comment. parse_manifest applies its size and nesting limits before the JSON
 * parser runs, then validates each field it copies. parse_release_claim extracts the signed words,
 * and check_release_claim compares them with the manifest, the target and the running version. The
 * claim proves something only after the signature over its comment was verified, which these
 * functions leave to their caller.
 */
#include "core/update/manifest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/update/signature.h"

namespace velarix::update {

using nlohmann::json;

bool is_https_link(std::string_view link) {
  // The prefix alone is 8 bytes long, so a link of size 8 names no host.
  if (link.size() > kMaxLinkBytes || !link.starts_with("https://") || link.size() == 8)
    return false;
  // Read as unsigned so that bytes from 0x80 up are not negative and mistaken for control
  // characters.
  for (unsigned char c : link) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

namespace {

// Deepest bracket nesting outside strings; stops counting past `limit`.
int nesting_depth(std::string_view text, int limit) {
  // Tracks strings and escapes so that brackets in text do not count and an escaped quote does not
  // end the string. An array inside an object gives 2. It does not check that brackets match; the
  // parser does that later.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
      // Returns limit + 1 at once, enough for the caller to refuse without scanning the rest.
      if (deepest > limit) return deepest;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// Null stands for both a missing field and one of another type. The pointer refers into the
// document, so it must not outlive it.
const std::string* string_field(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text, std::string_view target) {
  if (text.size() > kMaxManifestBytes) return Error{"update manifest is too large"};
  if (nesting_depth(text, kMaxManifestDepth) > kMaxManifestDepth) {
    return Error{"update manifest is nested too deeply"};
  }
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"update manifest is not valid JSON"};
  if (!doc.is_object()) return Error{"update manifest is not a JSON object"};

  Manifest m;
  const std::string* version = string_field(doc, "version");
  if (version == nullptr) return Error{"update manifest has no version"};
  if (!Version::parse(*version))
    return Error{"update manifest version is not a valid version number"};
  m.version = *version;
  // Optional, but when present it must be a string within the limit; a null or a number is
  // refused, not ignored. The date below follows the same rule.
  if (doc.contains("notes")) {
    const std::string* notes = string_field(doc, "notes");
    if (notes == nullptr || notes->size() > kMaxNotesBytes) {
      return Error{"update manifest notes are invalid"};
    }
    m.notes = *notes;
  }
  if (doc.contains("pub_date")) {
    const std::string* date = string_field(doc, "pub_date");
    if (date == nullptr || date->size() > 64) return Error{"update manifest date is invalid"};
    m.pub_date = *date;
  }
  auto platforms = doc.find("platforms");
  // A manifest without platforms, or without this target, is still valid and comes back with no
  // artifact.
  if (platforms == doc.end()) return m;
  if (!platforms->is_object()) return Error{"update manifest platforms are invalid"};
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end()) return m;
  if (!entry->is_object())
    return Error{"update manifest entry for " + std::string(target) + " is invalid"};
  const std::string* link = string_field(*entry, "url");
  if (link == nullptr || !is_https_link(*link)) {
    return Error{"update download address must be https; refused"};
  }
  const std::string* sig = string_field(*entry, "signature");
  // Checks the form only; no key is involved yet. The text is stored as given and parsed again
  // when it is verified.
  if (sig == nullptr || sig->size() > kMaxSignatureBytes || !parse_signature(*sig)) {
    return Error{"update signature is unreadable"};
  }
  m.artifact = Artifact{*link, *sig};
  return m;
}

// --- what the release's key signed ---

Result<ReleaseClaim> parse_release_claim(std::string_view comment) {
  const Error unsigned_release{
      "update is not signed as a release (its signed comment names no product, version, target "
      "and file); update refused"};
  ReleaseClaim claim;
  bool product = false;
  // Matched by index with kKeys, so both lists must keep the same order.
  std::string* fields[] = {&claim.version, &claim.target, &claim.file};
  constexpr std::string_view kKeys[] = {"version:", "target:", "file:"};
  std::string words(comment);
  std::replace(words.begin(), words.end(), '\t', ' ');  // minisign's own comments use tabs
  for (std::string_view token : split(words, ' ')) {
    if (token.empty()) continue;
    if (token == "product:velarix") {
      if (product) return unsigned_release;
      product = true;
      continue;
    }
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      if (!token.starts_with(kKeys[i])) continue;
      std::string_view value = token.substr(kKeys[i].size());
      // A repeated or empty field refuses the whole claim. With "version:1.1.0 version:1.2.0" the
      // second word finds the field filled, so neither value can win.
      if (!fields[i]->empty() || value.empty()) return unsigned_release;
      *fields[i] = std::string(value);
    }
  }
  if (!product || claim.version.empty() || claim.target.empty() || claim.file.empty()) {
    return unsigned_release;
  }
  return claim;
}

std::string file_name_of(std::string_view link) {
  // The query is cut first so that a slash inside it does not count: "a/b/velarix?x=/y" becomes
  // "a/b/velarix" and then "velarix". A link ending in a slash gives an empty name.
  link = link.substr(0, link.find_first_of("?#"));
  std::size_t slash = link.rfind('/');
  return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

Result<void> check_release_claim(const ReleaseClaim& claim, const Manifest& manifest,
                                 std::string_view target, const Version& current) {
  if (claim.target != target) {
    return Error{"update is signed for " + claim.target + ", not for " + std::string(target) +
                 "; update refused"};
  }
  // Compares text, so even a difference in build metadata after "+" is refused, though compare()
  // would call such versions equal.
  if (claim.version != manifest.version) {
    return Error{"update manifest announces " + manifest.version + " but the signed release is " +
                 claim.version + "; update refused"};
  }
  Result<Version> signed_version = Version::parse(claim.version);
  // Refuses an equal version as well as an older one.
  if (!signed_version || compare(signed_version.value(), current) <= 0) {
    return Error{"signed release " + claim.version + " is not newer than this one; update refused"};
  }
  // Without an artifact the name is empty, which cannot match a claim from parse_release_claim,
  // since that one requires a file.
  std::string file = manifest.artifact ? file_name_of(manifest.artifact->url) : std::string();
  if (claim.file != file) {
    return Error{"update file " + file + " is not the signed " + claim.file + "; update refused"};
  }
  return {};
}

}  // namespace velarix::update
