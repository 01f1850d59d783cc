// The compiled-in context: configuration, asset store, granted capability.
#pragma once

#include <string_view>

#include "core/asset_store.h"
#include "core/bridge.h"
#include "core/result.h"
#include "core/window_config.h"

namespace velarix {

struct Context {
  WindowConfig window;
  const AssetStore* assets;
  Grants grants;
  std::string_view csp;
};

// Checks that the store can serve the entry document and the policy is usable.
Result<Context> build_context(const AssetStore& assets, std::string_view csp);

}  // namespace velarix
