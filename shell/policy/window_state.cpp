/*
 * Writes a window's state as text, reads it back, and fits it to the present monitors. Decoding
 * judges only whether the text is sound: a size larger than the screen or a zoom out of bounds
 * passes it, and restorable then corrects them, so a loaded state should go through restorable
 * before use. The zoom functions share one table of steps.
 */
#include "shell/policy/window_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "shell/files/local_file.h"

namespace tessivo::shell {
namespace {

// Must stay in ascending order: clamp_zoom takes its ends as the bounds, and zoom_in and zoom_out
// return the first step they meet past the current zoom.
constexpr std::array<double, 13> kZoomSteps = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The whole text must be the number: "", "12px" and a value too large for an int all fail.
bool parse_int(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The right and bottom edges are outside: a monitor at 0 and 1920 wide holds 1919, while 1920
// belongs to a neighbour on its right.
bool contains(const Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height; }

}  // namespace

std::string encode_window_state(const WindowState& state) {
  std::string out = "width=" + std::to_string(state.width) + "\nheight=" + std::to_string(state.height) +
                    "\nmaximized=" + (state.maximized ? "true" : "false") + "\n";
  if (state.x && state.y) out += "x=" + std::to_string(*state.x) + "\ny=" + std::to_string(*state.y) + "\n";
  // Within its bounds, the zoom always fits: a huge one would be cut short
  // and read back as another number.
  char zoom[32];
  std::snprintf(zoom, sizeof zoom, "%.2f", clamp_zoom(state.zoom));
  return out + "zoom=" + zoom + "\n";
}

std::optional<WindowState> decode_window_state(std::string_view text) {
  WindowState state;
  bool width = false, height = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = line.substr(0, equals), value = line.substr(equals + 1);
    int number = 0;
    if (key == "width") {
      if (!parse_int(value, state.width)) return std::nullopt;
      width = true;
    } else if (key == "height") {
      if (!parse_int(value, state.height)) return std::nullopt;
      height = true;
    } else if (key == "maximized") {
      if (value != "true" && value != "false") return std::nullopt;
      state.maximized = value == "true";
    } else if (key == "x" || key == "y") {
      if (!parse_int(value, number)) return std::nullopt;
      (key == "x" ? state.x : state.y) = number;
    } else if (key == "zoom") {
      double zoom = 0;
      auto [end_of, ec] = std::from_chars(value.data(), value.data() + value.size(), zoom);
      // from_chars also reads "inf" and "nan", hence the test for a finite number.
      if (ec != std::errc() || end_of != value.data() + value.size() || !std::isfinite(zoom)) return std::nullopt;
      state.zoom = zoom;
    }
  }
  if (!width || !height || state.width <= 0 || state.height <= 0) return std::nullopt;
  // Half a position is of no use, but the size is still good, so only the position is dropped.
  if (state.x.has_value() != state.y.has_value()) state.x = state.y = std::nullopt;
  return state;
}

std::optional<WindowState> load_window_state(const std::string& path) {
  auto text = read_local_file(path, kMaxWindowStateFile, LinkAtPath::Refused);
  if (!text) return std::nullopt;
  return decode_window_state(*text);
}

WindowState restorable(WindowState saved, int minimum_width, int minimum_height, std::span<const Rect> monitors) {
  const Rect* monitor = monitors.empty() ? nullptr : &monitors.front();
  if (saved.x && saved.y) {
    auto on = std::find_if(monitors.begin(), monitors.end(),
                           [&](const Rect& m) { return contains(m, *saved.x, *saved.y); });
    // With no monitors given, the search also ends here and the position is dropped.
    if (on == monitors.end()) {
      saved.x = saved.y = std::nullopt;
    } else {
      monitor = &*on;
    }
  }
  if (monitor) {
    saved.width = std::min(saved.width, monitor->width);
    saved.height = std::min(saved.height, monitor->height);
  }
  // The minimum is applied after the monitor's limit and so wins: a minimum of 900 on a monitor
  // 800 wide gives 900.
  saved.width = std::max(saved.width, minimum_width);
  saved.height = std::max(saved.height, minimum_height);
  saved.zoom = clamp_zoom(saved.zoom);
  return saved;
}

double clamp_zoom(double zoom) {
  // NaN would pass through std::clamp unchanged; infinities also go to 1.0 rather than to a bound.
  if (!std::isfinite(zoom)) return 1.0;
  return std::clamp(zoom, kZoomSteps.front(), kZoomSteps.back());
}

// The margin makes a zoom a hair off a step count as that step: 1.0999999 goes to 1.25, not to
// 1.1. At the last step it stays there.
double zoom_in(double zoom) {
  for (double step : kZoomSteps)
    if (step > zoom + 1e-6) return step;
  return kZoomSteps.back();
}

double zoom_out(double zoom) {
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < zoom - 1e-6) return *it;
  return kZoomSteps.front();
}

}  // namespace tessivo::shell
