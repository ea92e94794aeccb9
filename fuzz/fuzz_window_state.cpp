// The window-state file, read at start from the user's state folder, where
// anything may have been written. Decoding must hold up against any text;
// what decodes has a size and a whole place or none, is written back in a
// form that reads back to the same file, and is restored within the minimum
// and the monitors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "shell/policy/window_state.h"

namespace shell = tessivo::shell;
using tessivo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto state = shell::decode_window_state(tessivo::fuzz::as_text(data, size));
  if (!state) return 0;
  require(state->width > 0 && state->height > 0, "a decoded state has a size");
  require(state->x.has_value() == state->y.has_value(), "a place is whole or absent");

  const std::string written = shell::encode_window_state(*state);
  const auto again = shell::decode_window_state(written);
  require(again.has_value(), "what is written reads back");
  require(again->width == state->width && again->height == state->height && again->maximized == state->maximized &&
              again->x == state->x && again->y == state->y,
          "size, state and place survive being written");
  require(shell::encode_window_state(*again) == written, "written again, the file is the same");

  const shell::Rect monitors[] = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1000}};
  const auto restored = shell::restorable(*state, 900, 630, monitors);
  require(restored.width >= 900 && restored.height >= 630, "never below the minimum");
  const shell::Rect& on = restored.x && *restored.x >= 1920 ? monitors[1] : monitors[0];
  require(restored.width <= on.width && restored.height <= on.height, "never larger than its monitor");
  if (restored.x)
    require(*restored.x >= on.x && *restored.x < on.x + on.width && *restored.y >= on.y &&
                *restored.y < on.y + on.height,
            "a place kept is on a monitor");
  require(std::isfinite(restored.zoom) && restored.zoom >= 0.3 && restored.zoom <= 3.0, "the zoom within its steps");
  return 0;
}
