#include "gtk/app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "core/csp.h"
#include "core/open_external.h"
#include "core/startup.h"
#include "core/updater.h"
#include "gtk/painting.h"
#include "gtk/main_window.h"
#include "gtk/test_hooks.h"
#include "posix/update_system.h"

namespace velarix::gtk {

namespace {

struct SetupJob {
  const AppDescription* app;
  MainWindow* window;
};

}  // namespace

int run() {
  trace_point("main");
  // Before any thread and before WebKit starts the web process, which inherits it.
  const bool cpu_painting = choose_painting();
  trace_point("painting", cpu_painting ? "cpu" : "default");
  // 1. Services: open dialog, then file system.
  AppDescription app;
  app.service(dialog_service()).service(file_service());
  // 2. Set-up step, run once the loop starts: the updater, then the process service (restart).
  app.setup([](Bridge& bridge) -> Result<void> {
    update::Config updates = built_in_update_config();
    adjust_update_config(updates);
    static PosixUpdateSystem system;
    install_service(bridge, updater_service(std::move(updates), system));
    install_service(bridge, process_service());
    return {};
  });
  // 3. The command handler is the bridge dispatcher, with the program's own command.
  app.service(link_service());

  // 4. The compiled-in context, built on its own 8 MiB thread.
  Result<Context> context = build_context_on_thread(AssetStore::compiled(), kCspHeader);
  if (!context) {
    std::fprintf(stderr,
                 "error while running velarix: generated context failed during creation: %s\n",
                 context.error().message.c_str());
    return 101;
  }

  // 5. The event loop, the window `main`, then the set-up step.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running velarix application: cannot start the event loop\n");
    return 1;
  }
  MainWindow window(context.value(), app);
  if (Result<void> r = window.create(); !r) {
    std::fprintf(stderr, "error while running velarix application: %s\n",
                 r.error().message.c_str());
    return 1;
  }
  SetupJob job{&app, &window};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<SetupJob*>(data);
        if (Result<void> r = j->app->run_setup(j->window->bridge()); !r) {
          std::fprintf(stderr, "error while running velarix application: setup failed: %s\n",
                       r.error().message.c_str());
          std::exit(1);
        }
        return G_SOURCE_REMOVE;
      },
      &job, nullptr);
  gtk_main();
  return 0;
}

}  // namespace velarix::gtk
