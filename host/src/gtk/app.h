#pragma once

namespace velarix::gtk {

// Start-up and event loop; returns the process exit code.
int run();

}  // namespace velarix::gtk
