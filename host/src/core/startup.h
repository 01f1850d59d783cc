// Start-up pieces shared by the backends.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/bridge.h"
#include "core/context.h"
#include "core/services.h"

namespace velarix {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with an 8 MiB stack and joins it. If the thread
// cannot be created the process stops with "unable to create thread with 8MiB stack".
void run_on_context_thread(const std::function<void()>& work);

// Builds the compiled-in context on the context thread.
Result<Context> build_context_on_thread(const AssetStore& assets, std::string_view csp);

// What the application is made of, collected in start-up order before the
// context exists and applied to the bridge once the window does.
class AppDescription {
 public:
  using SetupStep = std::function<Result<void>(Bridge&)>;

  AppDescription& service(Service s);
  AppDescription& setup(SetupStep step);
  // Custom commands of the program itself, handled before the services' own.
  AppDescription& command(std::string name, Bridge::Handler handler);

  void install(Bridge& bridge) const;
  // Runs once the event loop has started; a failure aborts start-up.
  Result<void> run_setup(Bridge& bridge) const;

 private:
  std::vector<Service> services_;
  std::vector<SetupStep> setup_;
  Service custom_{"custom", {}};
};

}  // namespace velarix
