/*
 * Checks when the program should turn to CPU painting and how it learns what the machine offers.
 * The first test feeds hand-made probes to wants_cpu_painting, so it needs no graphics hardware.
 * The second builds a small device folder, sets the environment variables and compares what
 * probe_graphics reports.
 */
#include "gtk/painting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
namespace velarix::gtk {
namespace {

TEST(Painting, CpuOnlyWhenGlCanOnlyBeSoftwareAndThePersonHasNotChosen) {
  using V = std::optional<std::string>;
  using D = std::vector<std::string>;
  // The three optionals keep "not set" apart from "set to empty"; the last row depends on that,
  // where an empty cpu value still counts as a choice.
  struct Case {
    const char* what;
    V cpu, gl_software, gallium;
    D devices;
    bool cpu_painting;
  };
  // Rows read cpu, gl_software, gallium, devices, result. A set cpu value gives false even when it
  // is "1": the function answers only whether to switch to CPU painting unasked, and a person's
  // own setting stands as it is.
  const Case cases[] = {
      {"no device at all (Xvfb, containers)", {}, {}, {}, {}, true},
      {"a render node", {}, {}, {}, {"dri/renderD128"}, false},
      {"a second render node only", {}, {}, {}, {"dri/renderD129"}, false},
      {"an NVIDIA card without DRM", {}, {}, {}, {"nvidia0"}, false},
      {"display-only card node", {}, {}, {}, {"dri/card0"}, true},
      {"NVIDIA control nodes are no GPU",
       {},
       {},
       {},
       {"nvidiactl", "nvidia-uvm", "nvidia-modeset"},
       true},
      {"odd names are no GPU", {}, {}, {}, {"dri/renderD", "dri/renderDx", "nvidia0x"}, true},
      {"Mesa forced to software", {}, V("1"), {}, {"dri/renderD128"}, true},
      {"Mesa's other spellings of yes", {}, V("TRUE"), {}, {"dri/renderD128"}, true},
      {"Mesa's yes", {}, V("y"), {}, {"nvidia0"}, true},
      {"Mesa told no", {}, V("0"), {}, {"dri/renderD128"}, false},
      {"Mesa's unknown value keeps hardware", {}, V("maybe"), {}, {"dri/renderD128"}, false},
      {"Mesa's no on a machine without GPU", {}, V("false"), {}, {}, true},
      {"llvmpipe chosen", {}, {}, V("llvmpipe"), {"dri/renderD128"}, true},
      {"softpipe chosen", {}, {}, V("softpipe"), {"dri/renderD128"}, true},
      {"a hardware Gallium driver", {}, {}, V("iris"), {"dri/renderD128"}, false},
      {"the person asked for GPU painting", V("0"), {}, {}, {}, false},
      {"the person asked for CPU painting", V("1"), {}, {}, {"dri/renderD128"}, false},
      {"set but empty is still a choice", V(""), V("1"), {}, {}, false},
  };
  for (const Case& c : cases) {
    // Filled by position, and the first three fields share a type, so a swapped order would still
    // compile.
    GraphicsProbe probe{c.cpu, c.gl_software, c.gallium, c.devices};
    EXPECT_EQ(wants_cpu_painting(probe), c.cpu_painting) << c.what;
  }
}

TEST(Painting, ProbeListsTheDeviceNodesAndReadsTheVariables) {
  namespace fs = std::filesystem;
  const fs::path dev = fs::path(::testing::TempDir()) / "velarix-painting-dev";
  // Clears what an interrupted earlier run may have left, since stray entries would change the
  // device list.
  fs::remove_all(dev);
  fs::create_directories(dev / "dri");
  // Ordinary files stand in for device nodes, so the probe has to go by name. Only renderD128 and
  // nvidia0 should be reported.
  for (const char* name : {"dri/renderD128", "dri/card0", "nvidia0", "nvidiactl", "null"}) {
    std::ofstream(dev / name).put('x');
  }
  const char* names[] = {kCpuPaintingVariable, "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // Copied into a string because the pointer from getenv may not survive the setenv calls below.
    saved.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
  ::unsetenv(kCpuPaintingVariable);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
  ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);

  GraphicsProbe probe = probe_graphics(dev.string());
  // Folder entries come in no fixed order, so they are sorted before comparing.
  std::sort(probe.devices.begin(), probe.devices.end());
  EXPECT_EQ(probe.devices, (std::vector<std::string>{"dri/renderD128", "nvidia0"}));
  EXPECT_FALSE(probe.cpu_painting);
  EXPECT_EQ(probe.gl_software, "0");
  EXPECT_EQ(probe.gallium_driver, "llvmpipe");

  fs::remove_all(dev / "dri");
  fs::remove(dev / "nvidia0");
  // nvidiactl and null are still there, and neither counts as a device.
  EXPECT_TRUE(probe_graphics(dev.string()).devices.empty());
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(probe_graphics((dev / "missing").string()).devices.empty());

  // The environment belongs to the whole process, so later tests would see these values. Variables
  // that were unset are unset again, not left empty.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
  fs::remove_all(dev);
}

}  // namespace
}  // namespace velarix::gtk
