/*
 * Checks a release manifest for a newer version, swaps that version in, and exposes both steps as
 * bridge commands. A check stores its offer in pending_ only after the signed comment has been
 * verified and matched against the manifest; an install acts on that stored offer and fails
 * without one. Both commands share one Updater, which keeps the offer between them. Each command
 * takes a ticket on the calling thread, waits its turn on a detached thread, and posts its answer
 * to the host, where the bridge settles it.
 */
#include "core/updater.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/update/download.h"
#include "core/update/libraries.h"
#include "core/update/signature.h"

namespace velarix::update {

Result<void> Updater::self_updating() const {
  if (config_.package_managed) return Error{std::string(kUpdatedByPackageManager)};
  if (config_.manifest_url.empty() || config_.public_key.empty()) {
    return Error{std::string(kNoUpdateChannel)};
  }
  return {};
}

Result<std::optional<Available>> Updater::check() {
  // Dropped before anything can fail, so a check that errors or finds nothing newer leaves no
  // earlier offer to install.
  pending_.reset();
  if (Result<void> r = self_updating(); !r) return r.error();
  if (!is_https_link(config_.manifest_url)) return Error{"update manifest url is not https"};
  if (Result<const Libraries*> libs = libraries(); !libs) return libs.error();
  // An update that could not be verified is not worth offering.
  Result<PublicKey> key = parse_public_key(config_.public_key);
  if (!key) return key.error();
  Result<Version> current = Version::parse(config_.current_version);
  if (!current) return current.error();
  Result<std::string> body = fetch(config_, config_.manifest_url, kMaxManifestBytes);
  if (!body) return body.error();
  Result<Manifest> manifest = parse_manifest(body.value(), config_.target);
  if (!manifest) return manifest.error();
  Result<Version> offered = Version::parse(manifest->version);
  if (!offered) return offered.error();
  // Equal and older versions both end here as a success holding an empty optional: with 1.4.0
  // running, an offer of 1.4.0 compares as 0 and its artifact and signature are not looked at.
  if (compare(offered.value(), current.value()) <= 0) return std::optional<Available>{};
  if (!manifest->artifact) return Error{"update manifest offers nothing for " + config_.target};
  // The manifest is not signed; what it announces must be what the release's key signed.
  Result<Signature> sig = parse_signature(manifest->artifact->signature);
  if (!sig) return sig.error();
  // The trusted comment is parsed into a claim only once this check has passed; the claim is then
  // held against the manifest, the target and the running version.
  if (Result<void> r = verify_comment(key.value(), sig.value()); !r) return r.error();
  Result<ReleaseClaim> claim = parse_release_claim(sig->trusted_comment);
  if (!claim) return claim.error();
  if (Result<void> r = check_release_claim(claim.value(), *manifest, config_.target, *current); !r)
    return r.error();
  pending_ = Available{manifest->version, manifest->notes, manifest->pub_date, *manifest->artifact};
  return pending_;
}

Result<void> Updater::install() {
  if (Result<void> r = self_updating(); !r) return r;
  if (!pending_) return Error{"no update to install; check for updates first"};
  if (Result<const Libraries*> libs = libraries(); !libs) return libs.error();
  const Available update = *pending_;
  Result<PublicKey> key = parse_public_key(config_.public_key);
  if (!key) return key.error();
  Result<Signature> sig = parse_signature(update.artifact.signature);
  if (!sig) return sig.error();
  // Compared before install_verified is called, so an offer signed under another key id costs no
  // download.
  if (sig->key_id != key->key_id)
    return Error{"update was signed with another key; update refused"};

  std::string program = config_.executable.empty() ? system_.running_program() : config_.executable;
  if (program.empty()) return Error{"cannot find the running program"};
  Result<void> installed =
      install_verified(system_, program, key.value(), sig.value(), [&](StagedProgram& file) {
        Result<std::uint64_t> got =
            download(config_, update.artifact.url, [&](auto bytes) { return file.write(bytes); });
        if (!got) return Result<void>(got.error());
        return Result<void>();
      });
  if (!installed) return installed;
  // Cleared only on success: after a failed download the offer stays, and install can be repeated
  // without a new check.
  pending_.reset();
  return {};
}

}  // namespace velarix::update

namespace velarix {

namespace {

// Held through a shared_ptr by both command handlers and by each task's thread, so it lives until
// the last of them lets go. The UpdateSystem is only referenced and must outlive them.
struct UpdaterState {
  UpdaterState(update::Config config, update::UpdateSystem& system)
      : updater(std::move(config), system) {}
  update::Updater updater;
  // One check or install at a time, in the order the commands arrived.
  std::mutex mutex;
  std::condition_variable turn;
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
};

// Accepts null and {}. Anything else, such as [], has already been rejected when this returns
// false, so the caller must not answer again.
bool no_arguments(Bridge& bridge, std::uint64_t id, const nlohmann::json& args) {
  if (!args.is_null() && !(args.is_object() && args.empty())) {
    bridge.reject(id, "unexpected argument");
    return false;
  }
  return true;
}

// Runs `work` off the main loop; its answer is settled back on the main loop.
template <class Work>
void run_task(const std::shared_ptr<UpdaterState>& state, Bridge& bridge, std::uint64_t id,
              Work work) {
  std::uint64_t ticket;
  {
    // Taken before the thread exists, so the order follows the calls and not thread scheduling.
    std::lock_guard lock(state->mutex);
    ticket = state->next_ticket++;
  }
  std::thread([state, &bridge, id, work, ticket] {
    std::unique_lock lock(state->mutex);
    // With tickets 0 and 1 out and serving at 0, the second thread sleeps until the first has
    // finished and raised serving to 1. The lock is dropped during the work so that new commands
    // can take tickets without blocking their caller.
    state->turn.wait(lock, [&] { return state->serving == ticket; });
    lock.unlock();
    Result<nlohmann::json> answer = work(state->updater);
    lock.lock();
    ++state->serving;
    // The waiters share one condition variable, and notify_one could wake a thread whose ticket is
    // not next.
    state->turn.notify_all();
    lock.unlock();
    bridge.host().post([&bridge, id, answer = std::move(answer)]() mutable {
      if (answer)
        bridge.resolve(id, std::move(answer.value()));
      else
        bridge.reject(id, answer.error().message);
    });
  }).detach();
}

}  // namespace

Service updater_service(update::Config config, update::UpdateSystem& system) {
  auto state = std::make_shared<UpdaterState>(std::move(config), system);
  return {
      "updater",
      {{"update_check",
        [state](Bridge& bridge, std::uint64_t id, const nlohmann::json& args) {
          if (!no_arguments(bridge, id, args)) return;
          run_task(state, bridge, id, [](update::Updater& u) -> Result<nlohmann::json> {
            auto r = u.check();
            if (!r) return r.error();
            if (!r.value()) return nlohmann::json(nullptr);
            const update::Available& a = *r.value();
            return nlohmann::json{{"version", a.version},
                                  {"notes", a.notes},
                                  {"date", a.pub_date},
                                  {"currentVersion", u.config().current_version}};
          });
        }},
       {"update_install", [state](Bridge& bridge, std::uint64_t id, const nlohmann::json& args) {
          if (!no_arguments(bridge, id, args)) return;
          run_task(state, bridge, id, [](update::Updater& u) -> Result<nlohmann::json> {
            if (Result<void> r = u.install(); !r) return r.error();
            return nlohmann::json(nullptr);
          });
        }}}};
}

update::Config built_in_update_config() {
  update::Config c;
  c.manifest_url = kUpdateManifestUrl;
  c.public_key = kUpdatePublicKey;
  c.current_version = kProductVersion;
  c.package_managed = kUpdatesByPackageManager;
  return c;
}

}  // namespace velarix
