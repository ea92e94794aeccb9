/*
 * Keeps the last idle report and the last lock report of each source, and folds them into one
 * reading only when asked. The poll delay is computed apart from that state.
 */
#include "shell/policy/presence.h"

#include <algorithm>

namespace tessivo::shell {

std::string_view to_string(UserState state) { return state == UserState::Idle ? "idle" : "active"; }

std::string_view to_string(ScreenState state) { return state == ScreenState::Locked ? "locked" : "unlocked"; }

void IdleStates::user(bool idle) { idle_ = idle; }

void IdleStates::screen(std::string_view source, bool locked) {
  auto it = locks_.find(source);
  if (it == locks_.end())
    locks_.emplace(std::string(source), locked);
  else
    it->second = locked;
}

std::optional<IdleReading> IdleStates::reading() const {
  if (!idle_) return std::nullopt;
  // With no source heard yet this is false, so the screen counts as unlocked.
  const bool locked = std::any_of(locks_.begin(), locks_.end(), [](const auto& source) { return source.second; });
  return IdleReading{*idle_ || locked ? UserState::Idle : UserState::Active,
                     locked ? ScreenState::Locked : ScreenState::Unlocked};
}

std::chrono::milliseconds next_idle_poll(std::chrono::milliseconds idle, std::chrono::milliseconds threshold) {
  using std::chrono::milliseconds;
  // For a threshold of 60 s, 45 s idle waits 15 s; past it, 60 / 12 gives 5 s.
  if (idle < threshold) return std::max(threshold - idle, milliseconds(1000));
  return std::clamp(threshold / 12, milliseconds(5000), milliseconds(30'000));
}

}  // namespace tessivo::shell
