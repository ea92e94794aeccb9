// The user's presence as this desktop tells it, for the Idle Detection API:
// the first that answers of GNOME's idle monitor (watched: it says when the
// user goes idle and comes back), the freedesktop screen saver's idle time
// and X11's screen saver extension (asked now and then, never in a loop);
// the lock state from GNOME's screen saver, the freedesktop one and logind,
// watched. A source that goes (the shell restarts) is found again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

class DesktopPresence final : public Presence {
 public:
  std::unique_ptr<Watch> watch(std::chrono::milliseconds threshold, std::function<void(bool idle)> user,
                               std::function<void(std::string_view source, bool locked)> screen) override;
};

}  // namespace tessivo::shell::gtk
