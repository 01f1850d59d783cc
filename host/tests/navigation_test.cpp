/*
 * Checks that the navigation guard has two phases: until committed() is called it allows only the
 * exact entry address, and afterwards only srcdoc frames and blobs of the app's own origin. The
 * same table is run in both phases on one guard.
 */
#include "core/navigation.h"

#include <gtest/gtest.h>

#include "core/window_config.h"

namespace velarix {
namespace {

TEST(Navigation, OnlyTheEntryDocumentThenOnlyTheViewersFrames) {
  struct Case {
    const char* uri;
    bool before;  // while the entry document loads
    bool after;   // once it is in place
  };
  const Case cases[] = {
      {"velarix://app/desktop.html", true, false},  // a reload, or a refresh to itself
      {"velarix://app/index.html", false, false},
      {"velarix://app/desktop.html#x", false, false},
      {"velarix://app/desktop.html?x", false, false},
      {"about:srcdoc", false, true},
      {"blob:velarix://app/9b2c7f0e-7c1d-4f6e-9f3a-2d1e0c4b5a69", false, true},
      {"about:blank", false, false},
      {"about:srcdocx", false, false},
      {"blob:velarix://apple/9b2c", false, false},
      {"blob:velarix://app", false, false},
      {"blob:https://example.org/9b2c", false, false},
      {"blob:null/9b2c", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"https://example.org/", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"", false, false},
  };
  NavigationGuard guard(kMainWindow.url);
  // Asking must not move the guard on: the entry address comes first, yet about:srcdoc is still
  // refused later in this loop.
  for (const Case& c : cases) EXPECT_EQ(guard.allows(c.uri), c.before) << c.uri;
  EXPECT_TRUE(guard.allows_main_document());
  guard.committed();
  for (const Case& c : cases) EXPECT_EQ(guard.allows(c.uri), c.after) << c.uri;
  // Once the entry document is in place even its own address is refused, so a reload no longer
  // passes.
  EXPECT_FALSE(guard.allows_main_document());
}

}  // namespace
}  // namespace velarix
