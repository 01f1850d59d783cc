// Self-update: a static manifest fetched over HTTPS whose announcement must match
// what the release's key signed, a minisign-signed program downloaded beside the
// running one and put in its place. Every failure leaves the running program as it
// was. The pieces: core/update/ (version, manifest, signature, download, install).
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "core/services.h"
#include "core/update/config.h"
#include "core/update/install.h"
#include "core/update/manifest.h"

namespace velarix::update {

struct Available {
  std::string version;
  std::string notes;
  std::string pub_date;
  Artifact artifact;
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
