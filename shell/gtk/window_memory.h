// Where a window's state (shell/policy/window_state.h) is kept between runs:
// <state folder>/window-<label>.state, private to the user,
// written whole (never half) a moment after the last change.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "shell/glib/timeout.h"
#include "shell/policy/window_state.h"

namespace tessivo::shell::gtk {

class WindowMemory {
 public:
  WindowMemory(const std::string& folder, const std::string& label);
  ~WindowMemory();
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  // What the last run left (shell/policy/window_state.h's load_window_state).
  std::optional<WindowState> load() const;
  // Saves `state` once changes have stopped for a moment.
  void changed(const WindowState& state);
  // Saves what is pending at once (the window is going).
  void flush();

 private:
  static constexpr guint kQuietMs = 500;

  std::string folder_;
  std::string path_;
  std::optional<WindowState> pending_;
  glib::Timeout timer_;
};

}  // namespace tessivo::shell::gtk
