/*
 * Tracks whether a tray exists, whether the window is hidden and whether a hidden start still
 * waits for a tray, and answers each event with a step for the caller.
 */
#include "shell/policy/background.h"

namespace tessivo::shell {

BackgroundPolicy::Step BackgroundPolicy::tray_changed(bool available) {
  tray_ = available;
  if (available) {
    waiting_ = false;
    return Step::Nothing;
  }
  // Still waiting at a hidden start: the panel may yet come.
  if (!hidden_ || waiting_) return Step::Nothing;
  hidden_ = false;
  return Step::ShowMinimized;
}

BackgroundPolicy::Step BackgroundPolicy::close_requested() {
  if (!tray_) return Step::Close;
  hidden_ = true;
  return Step::Hide;
}

BackgroundPolicy::Step BackgroundPolicy::tray_wait_over() {
  // Read before clearing: a tray that came has already ended the wait.
  const bool waited = waiting_;
  waiting_ = false;
  if (!waited || !hidden_ || tray_) return Step::Nothing;
  hidden_ = false;
  return Step::ShowMinimized;
}

}  // namespace tessivo::shell
