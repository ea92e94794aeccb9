// A window that comes back as it was: its size, place and zoom, kept in a
// small file and fitted to the monitors of now.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/policy/window_state.h"

namespace tessivo::shell {
namespace {

namespace fs = std::filesystem;

// Exercises how a window's state is turned into text, read back from disk and fitted to the
// current monitors, along with the zoom steps. The encode and decode tests work on strings alone,
// and the load test puts real files behind the same text format. Decoding and loading return an
// optional, so anything unusable comes back as nullopt rather than as a half-filled state. The
// fitting and zoom tests touch no file, and no state is shared between tests.
TEST(WindowState, WrittenAndReadBack) {
  const WindowState states[] = {
      {1280, 900, false, std::nullopt, std::nullopt, 1.0},
      {1500, 1000, true, 40, -20, 1.25},
  };
  for (const auto& state : states) EXPECT_EQ(decode_window_state(encode_window_state(state)), state);
  EXPECT_EQ(encode_window_state(states[1]), "width=1500\nheight=1000\nmaximized=true\nx=40\ny=-20\nzoom=1.25\n");
  // A zoom is written within its bounds, never cut short.
  EXPECT_EQ(decode_window_state(encode_window_state({800, 600, false, std::nullopt, std::nullopt, 1e40}))->zoom, 3.0);
  // A later version's extra keys are no harm.
  EXPECT_TRUE(decode_window_state("width=10\nheight=20\ncolour=blue\n"));
}

// Width and height must both be present and positive, while the other keys may be missing. An
// optional key with a bad value still rejects the whole text: zoom=nan fails despite a good size.
TEST(WindowState, ADamagedFileIsNoState) {
  for (const char* text : {"", "width=1280\n", "height=800\n", "width=abc\nheight=800\n", "width=0\nheight=800\n",
                           "width=-5\nheight=800\n", "width=1280\nheight=800\nmaximized=yes\n",
                           "width=1280\nheight=0\n", "width=1280\nheight=-5\n", "width=1280\nheight=tall\n",
                           "width=1280\nheight=800\nzoom=nan\n", "width=1280\nheight=800\nx=1.5\ny=2\n",
                           "garbage", "\x89PNG\r\n"})
    EXPECT_FALSE(decode_window_state(text)) << text;
}

// Whatever is at the file's place is read only if it is a small regular
// file: a FIFO must not block the start, nor a link send it elsewhere.
TEST(WindowState, ReadOnlyFromASmallRegularFile) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/tessivo-state-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const std::string state = "width=1280\nheight=800\nmaximized=false\nzoom=1.00\n";
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // path is returned.
  auto file = [&](const char* name, const std::string& text) {
    std::ofstream(root / name, std::ios::binary) << text;
    return root / name;
  };
  // The link's target holds a valid state, so a nullopt for the link can only come from refusing
  // the link itself.
  const fs::path elsewhere = file("elsewhere", state);
  fs::create_symlink(elsewhere, root / "link");
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  fs::create_directory(root / "folder");
  const WindowState expected{1280, 800, false, std::nullopt, std::nullopt, 1.0};
  // The size limit is inclusive: padding to exactly kMaxWindowStateFile bytes still loads, one
  // more newline does not.
  const struct {
    fs::path path;
    std::optional<WindowState> expected;
  } cases[] = {
      {file("ours", state), expected},
      {file("full", state + std::string(kMaxWindowStateFile - state.size(), '\n')), expected},
      {file("too large", state + std::string(kMaxWindowStateFile - state.size() + 1, '\n')), std::nullopt},
      {root / "link", std::nullopt},
      {root / "fifo", std::nullopt},
      {root / "folder", std::nullopt},
      {root / "missing", std::nullopt},
  };
  // Nothing ever writes to the FIFO, so a blocking open would hang here instead of failing.
  for (const auto& c : cases) EXPECT_EQ(load_window_state(c.path), c.expected) << c.path.filename();
  fs::remove_all(root);
}

TEST(WindowState, WhatIsRestoredFitsTheMonitorsOfNow) {
  const Rect one[] = {{0, 0, 1920, 1050}};
  const Rect two[] = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1000}};
  // The spans only point at the arrays above, which must outlive this table.
  const struct {
    const char* what;
    WindowState saved;
    std::span<const Rect> monitors;
    WindowState expected;
  } cases[] = {
      {"as it was", {1400, 900, false, 100, 50, 1.1}, one, {1400, 900, false, 100, 50, 1.1}},
      {"never below the minimum", {300, 200, false, 0, 0, 1.0}, one, {900, 630, false, 0, 0, 1.0}},
      {"never larger than its monitor", {4000, 3000, true, 10, 10, 1.0}, one, {1920, 1050, true, 10, 10, 1.0}},
      {"the monitor it was on", {1900, 1040, false, 2000, 100, 1.0}, two, {1280, 1000, false, 2000, 100, 1.0}},
      {"a position off every monitor goes", {1200, 800, false, 5000, 100, 1.0}, two,
       {1200, 800, false, std::nullopt, std::nullopt, 1.0}},
      {"just past the right edge is off it", {1200, 800, false, 1920, 100, 1.0}, one,
       {1200, 800, false, std::nullopt, std::nullopt, 1.0}},
      {"just below the bottom edge is off it", {1200, 800, false, 100, 1050, 1.0}, one,
       {1200, 800, false, std::nullopt, std::nullopt, 1.0}},
      {"no monitor known", {1200, 800, false, 5, 5, 1.0}, {}, {1200, 800, false, std::nullopt, std::nullopt, 1.0}},
      {"a zoom out of bounds", {1200, 800, false, std::nullopt, std::nullopt, 9.0}, one,
       {1200, 800, false, std::nullopt, std::nullopt, 3.0}},
  };
  // 900 and 630 are the minimum width and height. A saved position picks the monitor: x=2000 lies
  // within 1920 to 3199, so 1900x1040 shrinks to the second one's 1280x1000 and the position
  // stays.
  for (const auto& c : cases) EXPECT_EQ(restorable(c.saved, 900, 630, c.monitors), c.expected) << c.what;
}

TEST(WindowState, ZoomStepsAsInABrowser) {
  std::vector<double> up = {1.0};
  // Seven steps reach 3.0; the eighth shows that it stays there.
  for (int i = 0; i < 8; ++i) up.push_back(zoom_in(up.back()));
  // The doubles are compared exactly, so a step has to land on the listed value itself, not on a
  // rounded product.
  EXPECT_EQ(up, (std::vector<double>{1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.0}));
  std::vector<double> down = {1.0};
  for (int i = 0; i < 6; ++i) down.push_back(zoom_out(down.back()));
  EXPECT_EQ(down, (std::vector<double>{1.0, 0.9, 0.8, 0.67, 0.5, 0.3, 0.3}));
  EXPECT_EQ(zoom_in(1.05), 1.1);  // from between two steps
  EXPECT_EQ(zoom_out(1.05), 1.0);
}

}  // namespace
}  // namespace tessivo::shell
