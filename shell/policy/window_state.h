// How a window comes back as it was: its size, whether it was maximised,
// where it was (on window systems that let a program place itself) and the
// page's zoom, written to a small file and read at the next start. The
// backend measures and writes; what is kept and what is restored is decided
// here, and the file is read here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessivo::shell {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct WindowState {
  int width = 0;  // the window's own size, not counting the window manager's frame
  int height = 0;
  bool maximized = false;
  std::optional<int> x;  // where the window was, when the window system tells
  std::optional<int> y;
  double zoom = 1.0;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// "key=value" lines. Unknown keys are ignored, so that a later version's
// file still reads. The zoom is written within the steps' bounds.
std::string encode_window_state(const WindowState& state);
// nullopt when the text is damaged: a missing or bad size, a bad number.
std::optional<WindowState> decode_window_state(std::string_view text);

// Ours are some 60 bytes; a larger file is someone else's.
inline constexpr std::size_t kMaxWindowStateFile = 4096;
// The state kept at `path`: nothing when there is no file, when it is
// damaged, too large or not a regular file (a FIFO there never blocks the
// start), or when `path` is a link.
std::optional<WindowState> load_window_state(const std::string& path);

// What of `saved` to restore on these monitors (their work areas): the
// size never below `minimum` and never larger than the monitor the window
// opens on (the one that holds its position, else the first); a position
// off every monitor dropped; the zoom kept within the steps below.
WindowState restorable(WindowState saved, int minimum_width, int minimum_height, std::span<const Rect> monitors);

// The page's zoom, in steps as browsers have them, from 30 % to 300 %.
double zoom_in(double zoom);
double zoom_out(double zoom);
double clamp_zoom(double zoom);

}  // namespace tessivo::shell
