/*
 * Runs context building on a thread with a large stack, and collects the application's services,
 * commands and setup steps so they can be applied to a bridge later.
 */
#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/platform.h"

namespace velarix {

void run_on_context_thread(const std::function<void()>& work) {
  if (!this_process().run_with_stack(kContextStackBytes, work)) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
}

Result<Context> build_context_on_thread(const AssetStore& assets, std::string_view csp) {
  std::optional<Result<Context>> out;
  // Capturing locals by reference works because the call returns only after the work has finished.
  // If no thread could be made the process aborts, so `out` is filled when it is read below.
  run_on_context_thread([&] { out.emplace(build_context(assets, csp)); });
  return std::move(*out);
}

AppDescription& AppDescription::service(Service s) {
  services_.push_back(std::move(s));
  return *this;
}

AppDescription& AppDescription::setup(SetupStep step) {
  setup_.push_back(std::move(step));
  return *this;
}

AppDescription& AppDescription::command(std::string name, Bridge::Handler handler) {
  custom_.commands.emplace_back(std::move(name), std::move(handler));
  return *this;
}

void AppDescription::install(Bridge& bridge) const {
  for (const Service& s : services_) install_service(bridge, s);
  install_service(bridge, custom_);
}

Result<void> AppDescription::run_setup(Bridge& bridge) const {
  // Steps run in the order added; the first failure is returned and later steps are skipped.
  for (const SetupStep& step : setup_) {
    Result<void> r = step(bridge);
    if (!r) return r;
  }
  return {};
}

}  // namespace velarix
