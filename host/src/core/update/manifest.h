// The static update manifest, which nobody signs, and the claim its release's
// signature makes, which it must agree with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/update/version.h"

namespace velarix::update {

// Targets named in the manifest's `platforms`.
inline constexpr std::string_view kTargetLinux = "linux-x86_64";
inline constexpr std::string_view kTargetWindows = "windows-x86_64";

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr int kMaxManifestDepth = 8;
inline constexpr std::size_t kMaxNotesBytes = 16 * 1024;
inline constexpr std::size_t kMaxLinkBytes = 2048;

struct Artifact {
  std::string url;
  std::string signature;  // the .minisig file's text
};

struct Manifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::optional<Artifact> artifact;  // for the requested target
};

// Strict parse: size and nesting caps, https-only links, a readable signature.
Result<Manifest> parse_manifest(std::string_view text, std::string_view target);

// Byte-exact "https://" prefix, no blanks or control characters, bounded length.
bool is_https_link(std::string_view link);

// What a release's trusted comment states, as scripts/release writes it:
//   product:velarix version:1.1.0 target:linux-x86_64 file:velarix
// Other words (minisign's own, a timestamp) are left alone.
struct ReleaseClaim {
  std::string version;
  std::string target;
  std::string file;
};
Result<ReleaseClaim> parse_release_claim(std::string_view trusted_comment);

// The last path segment of a link, without query or fragment.
std::string file_name_of(std::string_view link);

// The signed claim against the unsigned manifest and this program: the same version,
// this target, the announced file, and newer than `current` (no rollback).
Result<void> check_release_claim(const ReleaseClaim& claim, const Manifest& manifest,
                                 std::string_view target, const Version& current);

}  // namespace velarix::update
