/*
 * Runs the context build on a thread with a fixed stack size, and holds the application's
 * services, custom commands and setup steps until a bridge exists. The builder calls on
 * AppDescription only collect; install then adds the commands to the bridge, and run_setup runs
 * the steps in the order they were added.
 */
#include "core/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace velarix {

namespace {

void* run_work(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

[[noreturn]] void no_thread() {
  std::fputs("unable to create thread with 8MiB stack\n", stderr);
  std::abort();
}

}  // namespace

void run_on_context_thread(const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) no_thread();
  if (pthread_attr_setstacksize(&attr, kContextStackBytes) != 0) no_thread();
  pthread_t thread;
  // Passing the caller's own object by address works because the join below keeps it alive until
  // the thread ends.
  int rc = pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) no_thread();
  pthread_join(thread, nullptr);
}

Result<Context> build_context_on_thread(const AssetStore& assets, std::string_view csp) {
  std::optional<Result<Context>> out;
  // The optional is an empty slot for the thread to fill; the join makes it readable afterwards.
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
  for (const SetupStep& step : setup_) {
    Result<void> r = step(bridge);
    // The first failure ends the sequence, so later steps never run.
    if (!r) return r;
  }
  return {};
}

}  // namespace velarix
