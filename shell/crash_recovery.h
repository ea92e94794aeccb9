// What a window does when its page's web process dies: load the page again,
// but not in a loop. A page that keeps killing its process gets the offline
// page instead.
#pragma once

#include <chrono>
#include <deque>

namespace tessivo::shell {

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // The web process died at `now`: reload (true), or give up (false). At
  // most three reloads in any sixty seconds.
  bool should_reload(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
    if (reloads_.size() >= kMaxReloads) return false;
    reloads_.push_back(now);
    return true;
  }

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace tessivo::shell
