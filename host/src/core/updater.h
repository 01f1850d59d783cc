// Self-update: a signed static manifest fetched over HTTPS, a minisign-signed
// executable downloaded beside the running one and swapped in by rename. Every
// failure leaves the running program as it was.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/services.h"

namespace velarix::update {

// Targets named in the manifest's `platforms`.
inline constexpr std::string_view kTargetLinux = "linux-x86_64";
inline constexpr std::string_view kTargetWindows = "windows-x86_64";

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr int kMaxManifestDepth = 8;
inline constexpr std::size_t kMaxNotesBytes = 16 * 1024;
inline constexpr std::size_t kMaxLinkBytes = 2048;
inline constexpr std::size_t kMaxSignatureBytes = 4096;
inline constexpr std::uint64_t kMaxVersionPart = 999'999;

// Semantic version (major.minor.patch[-pre][+build]); build metadata is kept
// out of the comparison.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;

  static Result<Version> parse(std::string_view text);
  // <0, 0, >0 by precedence.
  friend int compare(const Version& a, const Version& b);
};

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

// --- minisign ---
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

// --- network and install ---
// Answers of update_check and update_install for a build that does not update itself:
// no channel configured (no manifest address or no key), or the package manager's.
inline constexpr std::string_view kNoUpdateChannel = "update_not_configured";
inline constexpr std::string_view kUpdatedByPackageManager = "update_by_package_manager";

struct Config {
  std::string manifest_url;      // empty: no channel
  std::string public_key;        // base64 of the public key file; empty: no channel
  bool package_managed = false;  // the distribution's package manager updates this build
  std::string current_version = "1.0.0";
#ifdef _WIN32
  std::string target = std::string(kTargetWindows);
#else
  std::string target = std::string(kTargetLinux);
#endif
  std::string ca_file;     // empty: the system's store
  std::string executable;  // empty: the running program
  std::uint64_t max_artifact_bytes = 512ull * 1024 * 1024;
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds manifest_timeout{30};
  std::chrono::seconds download_timeout{900};
  std::chrono::seconds stall_timeout{30};  // no byte for this long ends the transfer
};

struct Available {
  std::string version;
  std::string notes;
  std::string pub_date;
  Artifact artifact;
};

// Fetches `url` over HTTPS into memory, at most `cap` bytes.
Result<std::string> fetch(const Config& config, const std::string& url, std::size_t cap);

// What a program refuses to replace because the system's packages own it.
inline constexpr const char* kPackageManaged =
    "此程序由系统软件包安装，无法在程序内更新；请通过系统的软件包管理器（例如 apt）更新 velarix";

// A new program written beside the one it replaces. It is held open from creation to
// installation, read back for verification through that same descriptor, and what is
// installed is that file: nothing can be swapped in between check and rename.
class StagedProgram {
 public:
  virtual ~StagedProgram() = default;  // discards it unless installed
  virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
  // Everything written is on disk.
  virtual Result<void> flush() = 0;
  // Reads from `offset`; 0 at the end.
  virtual Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Takes the program's place in one step, with its mode; refused when the staged
  // name no longer holds the file written and read here.
  virtual Result<void> install() = 0;
};

// Where programs live and how one is replaced; each platform has its own.
class UpdateSystem {
 public:
  virtual ~UpdateSystem() = default;
  // The running program's path, also after its file was replaced.
  virtual std::string running_program() = 0;
  // Refuses (kPackageManaged) a program the package manager owns, then opens a
  // private place beside `program` for its successor.
  virtual Result<std::unique_ptr<StagedProgram>> stage(const std::string& program) = 0;
};

class Updater {
 public:
  Updater(Config config, UpdateSystem& system) : config_(std::move(config)), system_(system) {}

  // Nothing when the manifest's version is not newer than ours.
  Result<std::optional<Available>> check();
  // Downloads, verifies and swaps in the artifact of the last positive check.
  Result<void> install();

  const Config& config() const { return config_; }

 private:
  // kUpdatedByPackageManager or kNoUpdateChannel for a build that does not update itself.
  Result<void> self_updating() const;

  Config config_;
  UpdateSystem& system_;
  std::optional<Available> pending_;
};

}  // namespace velarix::update

namespace velarix {

// update_check, update_install. Work runs on a thread of its own; answers come
// back through the host's main-loop hand-off.
Service updater_service(update::Config config, update::UpdateSystem& system);
// The compiled-in configuration of this build.
update::Config built_in_update_config();

}  // namespace velarix
