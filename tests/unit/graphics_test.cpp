// Which machines count as having a GPU to draw web content with, and the
// launcher's moment with EGL's drivers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/instance/graphics.h"

namespace tessivo::shell::instance {
namespace {

namespace fs = std::filesystem;

TEST(RenderDevice, OnlyARenderNodeCounts) {
  const struct {
    const char* name;
    std::vector<const char*> entries;
    bool expected;
  } cases[] = {
      {"no devices", {}, false},
      {"a display card without a render node", {"card0", "by-path"}, false},
      {"a render node", {"card0", "renderD128"}, true},
      {"a second render node only", {"renderD129"}, true},
  };
  for (const auto& c : cases) {
    char pattern[] = "/tmp/tessivo-dri-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    for (const char* entry : c.entries) std::ofstream(folder / entry).put('\0');
    EXPECT_EQ(has_render_node(folder), c.expected) << c.name;
    fs::remove_all(folder);
  }
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

// The launcher's moment: the environment comes out of it as it went in, and
// a driver the user named is theirs.
TEST(Graphics, KeepingEglDriversOutLeavesTheEnvironmentAsItWas) {
  constexpr const char* kVariable = "TESSIVO_TEST_EGL_VENDOR_FILES";
  ::unsetenv(kVariable);
  keep_egl_drivers_out(kVariable);
  EXPECT_EQ(std::getenv(kVariable), nullptr);
  ::setenv(kVariable, "/usr/share/glvnd/egl_vendor.d/50_mesa.json", 1);
  EXPECT_FALSE(keep_egl_drivers_out(kVariable));
  EXPECT_STREQ(std::getenv(kVariable), "/usr/share/glvnd/egl_vendor.d/50_mesa.json");
  ::unsetenv(kVariable);
}

}  // namespace
}  // namespace tessivo::shell::instance
