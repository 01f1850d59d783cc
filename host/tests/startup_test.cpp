/*
 * Exercises the start-up path: work run on a separate thread with a stack of known size, the
 * context built there from an asset store and a policy, and the wiring of services into a Bridge.
 * Wiring has two phases: install() registers what was given to service(), while steps given to
 * setup() wait for run_setup(), which runs them in order until one returns an Error.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "core/csp.h"
#include "core/startup.h"
#include "posix/thread_stack.h"
#include "test_store.h"

namespace velarix {
namespace {

TEST(Startup, ContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t caller = pthread_self();
  // The lambda writes to locals of this frame, which are read straight after, so the call must not
  // return before the lambda has ended.
  run_on_context_thread([&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    stack = testing::this_thread_stack();
  });
  EXPECT_TRUE(other_thread);
  // 8 * 1024 * 1024 bytes, compared exactly.
  EXPECT_EQ(stack, 8388608u);
}

TEST(Startup, ContextFromCompiledStore) {
  Result<Context> ctx = build_context_on_thread(AssetStore::compiled(), kCsp);
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  EXPECT_EQ(ctx.value().window.label, "main");
  EXPECT_EQ(ctx.value().window.title, "晴川文阅 — Velarix");
  EXPECT_EQ(ctx.value().window.width, 800);
  EXPECT_EQ(ctx.value().window.height, 600);
  // A grant joins a window label with a command: the same command is refused under another label.
  EXPECT_TRUE(ctx.value().grants.allows("main", "read_file"));
  EXPECT_FALSE(ctx.value().grants.allows("main", "write_file"));
  EXPECT_FALSE(ctx.value().grants.allows("other", "read_file"));
}

TEST(Startup, ContextFailsWithoutEntryDocumentOrPolicy) {
  test::TestStore no_index({{"/a.js", "x"}, {"/b.js", "y"}});
  EXPECT_FALSE(build_context_on_thread(no_index.store(), kCsp).ok());
  // This store has its entry document, so the next two refusals can only come from the policy; the
  // last line confirms it with a good one.
  test::TestStore ok({{"/index.html", "x"}, {"/b.js", "y"}});
  EXPECT_FALSE(build_context_on_thread(ok.store(), "").ok());
  EXPECT_FALSE(build_context_on_thread(ok.store(), "a\nb").ok());
  EXPECT_TRUE(build_context_on_thread(ok.store(), "default-src 'self'").ok());
}

TEST(Startup, SetupStepsRunInOrderAndStopAtFailure) {
  struct NullHost : BridgeHost {
    void settle(const Reply&) override {}
    void emit(std::string_view, const nlohmann::json&) override {}
    void show_open_dialog(std::function<void(std::optional<std::string>)>) override {}
    Result<void> restart() override { return Error{"no"}; }
    // There is no opener to return, so any use of files during wiring aborts the test.
    FileOpener& files() override { std::abort(); }
  } host;
  Bridge bridge(Grants::defaults(), host);
  std::vector<int> order;
  AppDescription app;
  app.service(dialog_service()).service(file_service());
  app.setup([&](Bridge& b) -> Result<void> {
    order.push_back(1);
    install_service(b, process_service());
    return {};
  });
  app.setup([&](Bridge&) -> Result<void> {
    order.push_back(2);
    return Error{"updater failed"};
  });
  app.setup([&](Bridge&) -> Result<void> {
    order.push_back(3);
    return {};
  });
  app.install(bridge);
  EXPECT_TRUE(bridge.has_command("open_dialog"));
  EXPECT_TRUE(bridge.has_command("read_file"));
  EXPECT_FALSE(bridge.has_command("restart"));  // only once the loop runs the set-up step
  Result<void> r = app.run_setup(bridge);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "updater failed");
  // A failed step ends the run but undoes nothing: step 3 is missing, yet the command added by
  // step 1 stays.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(bridge.has_command("restart"));
}

}  // namespace
}  // namespace velarix
