// Which machines count as having a GPU to draw web content with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/gtk/render_device.h"

namespace tessivo::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Each row fills a folder of its own with the named entries and asks whether one of them is a
// render node. The number after renderD may vary, and a display card alone is not enough.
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
    // The entries are ordinary one-byte files, so it is their names that decide here. The
    // temporary stream closes each one before the check runs.
    for (const char* entry : c.entries) std::ofstream(folder / entry).put('\0');
    EXPECT_EQ(has_render_node(folder), c.expected) << c.name;
    fs::remove_all(folder);
  }
  // A folder that does not exist answers false, like an empty one, and must not throw.
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

}  // namespace
}  // namespace tessivo::shell::gtk
