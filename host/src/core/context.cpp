/*
 * Assembles a Context only after a trial decompression of the entry document and a check that the
 * policy fits on one header line.
 */
#include "core/context.h"

namespace velarix {

Result<Context> build_context(const AssetStore& assets, std::string_view csp) {
  const AssetEntry* index = assets.find("/index.html");
  if (index == nullptr) return Error{"asset store has no /index.html"};
  Result<std::vector<std::uint8_t>> bytes = assets.decompress(*index);
  if (!bytes) return Error{bytes.error().message};
  if (csp.empty() || csp.find_first_of("\r\n") != std::string_view::npos) {
    return Error{"security policy must be one non-empty line"};
  }
  // Holds a pointer to assets and a view of csp, so both must outlive the context.
  return Context{kMainWindow, &assets, Grants::defaults(), csp};
}

}  // namespace velarix
