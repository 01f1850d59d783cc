// Where WebKitGTK paints page content. Its Skia backend paints with OpenGL by default;
// on a machine without a graphics device that GL is Mesa's llvmpipe, which compiles
// its shaders with LLVM at every start and paints more slowly than Skia's own CPU
// rasterizer. Compositing and WebGL stay on GL either way. Nothing here needs GTK:
// the sanitized test build, which has no window, tests it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velarix::gtk {

// WebKit reads it in the UI and web processes; any value but "0" paints on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct GraphicsProbe {
  std::optional<std::string> cpu_painting;    // kCpuPaintingVariable as found
  std::optional<std::string> gl_software;     // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;  // GALLIUM_DRIVER
  // Device nodes this process may open, relative to /dev ("dri/renderD128", "nvidia0").
  std::vector<std::string> devices;
};

// True when kCpuPaintingVariable should be set to "1": the person has not set it,
// and GL can only be software (forced by Mesa's own variables, or no render node
// and no NVIDIA device to run on).
bool wants_cpu_painting(const GraphicsProbe& probe);

// Reads the environment and the DRM and NVIDIA device nodes under `dev`.
GraphicsProbe probe_graphics(const std::string& dev = "/dev");

// Sets kCpuPaintingVariable when wanted; returns whether it did. Runs before any
// thread starts and before WebKit spawns the web process, which inherits it.
bool choose_painting();

}  // namespace velarix::gtk
