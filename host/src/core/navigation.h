// What the window's web view may load. The document is the whole program: once it is
// in place nothing may replace it, or the open file goes with it. A page attempt to
// move the top frame (an injected <meta refresh>, a location assignment, a reload) is
// refused; the sub-frames the viewers make are srcdoc frames and frames of the page's
// own blob: documents.
#pragma once

#include <string_view>

namespace velarix {

class NavigationGuard {
 public:
  explicit NavigationGuard(std::string_view entry_url) : entry_(entry_url) {}

  // A navigation of any frame (the engine does not say which) to `uri`.
  bool allows(std::string_view uri) const;
  // The main frame's own document arriving (a response for the top frame).
  bool allows_main_document() const { return !committed_; }
  // The entry document is in place; from now on nothing replaces it.
  void committed() { committed_ = true; }

 private:
  std::string_view entry_;
  bool committed_ = false;
};

}  // namespace velarix
