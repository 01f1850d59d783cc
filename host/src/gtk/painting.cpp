#include "gtk/painting.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "core/ascii.h"

namespace velarix::gtk {

namespace {

// Mesa's reading of a boolean variable: anything unrecognised keeps the default (off).
bool mesa_true(const std::optional<std::string>& value) {
  if (!value) return false;
  for (const char* yes : {"1", "true", "yes", "y"}) {
    if (ascii_iequals(*value, yes)) return true;
  }
  return false;
}

// A render node (Mesa, or NVIDIA with its DRM module) or an NVIDIA card node
// (the proprietary driver's GL without DRM); nvidiactl, -uvm and -modeset are no GPU.
bool is_gpu_device(std::string_view name) {
  constexpr std::string_view kRender = "dri/renderD";
  constexpr std::string_view kNvidia = "nvidia";
  if (name.starts_with(kRender)) return is_digits(name.substr(kRender.size()));
  if (name.starts_with(kNvidia)) return is_digits(name.substr(kNvidia.size()));
  return false;
}

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void usable_devices(const std::string& dir, const std::string& prefix,
                    std::vector<std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    std::string name = prefix + e->d_name;
    if (!is_gpu_device(name)) continue;
    // Without read and write access (not in the render or video group) GL falls back to software.
    if (::access((dir + "/" + e->d_name).c_str(), R_OK | W_OK) == 0) out.push_back(name);
  }
  ::closedir(d);
}

}  // namespace

bool wants_cpu_painting(const GraphicsProbe& probe) {
  if (probe.cpu_painting) return false;  // the person's choice, whatever it says
  if (mesa_true(probe.gl_software)) return true;
  if (probe.gallium_driver == "llvmpipe" || probe.gallium_driver == "softpipe") return true;
  for (const std::string& device : probe.devices) {
    if (is_gpu_device(device)) return false;
  }
  return true;
}

GraphicsProbe probe_graphics(const std::string& dev) {
  GraphicsProbe probe;
  probe.cpu_painting = variable(kCpuPaintingVariable);
  probe.gl_software = variable("LIBGL_ALWAYS_SOFTWARE");
  probe.gallium_driver = variable("GALLIUM_DRIVER");
  usable_devices(dev + "/dri", "dri/", probe.devices);
  usable_devices(dev, "", probe.devices);
  return probe;
}

bool choose_painting() {
  if (!wants_cpu_painting(probe_graphics())) return false;
  return ::setenv(kCpuPaintingVariable, "1", /*overwrite=*/0) == 0;
}

}  // namespace velarix::gtk
