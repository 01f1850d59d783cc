// How this build updates itself: where to look, whom to trust, and the limits of the
// network work. Compiled in (built_in_update_config in core/updater.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "velarix/update_config.h"

namespace velarix::update {

// Answers of update_check and update_install for a build that does not update itself:
// no channel configured (no manifest address or no key), or the package manager's.
inline constexpr std::string_view kNoUpdateChannel = "update_not_configured";
inline constexpr std::string_view kUpdatedByPackageManager = "update_by_package_manager";

struct Config {
  std::string manifest_url;      // empty: no channel
  std::string public_key;        // base64 of the public key file; empty: no channel
  bool package_managed = false;  // the distribution's package manager updates this build
  std::string current_version = "1.0.0";
  // Which entry of the manifest's `platforms` is this program's, as the build names it.
  std::string target = kUpdateTarget;
  std::string ca_file;     // empty: the system's store
  std::string executable;  // empty: the running program
  std::uint64_t max_artifact_bytes = 512ull * 1024 * 1024;
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds manifest_timeout{30};
  std::chrono::seconds download_timeout{900};
  std::chrono::seconds stall_timeout{30};  // no byte for this long ends the transfer
};

}  // namespace velarix::update
