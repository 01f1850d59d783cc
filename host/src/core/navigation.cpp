#include "core/navigation.h"

#include "core/window_config.h"

namespace velarix {

bool NavigationGuard::allows(std::string_view uri) const {
  if (!committed_) return uri == entry_;
  if (uri == "about:srcdoc") return true;
  // Only the page's own blobs; a blob of this origin in the top frame is stopped by
  // allows_main_document when its response arrives.
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) && uri.substr(kBlob.size()).starts_with(kAppOrigin) &&
         uri.substr(kBlob.size() + kAppOrigin.size()).starts_with("/");
}

}  // namespace velarix
