// The user's presence as a page of the service learns it through the Idle
// Detection API: whether the user is at the desk ("active") or has not
// touched the keyboard or the pointer for the page's threshold ("idle"),
// and whether the screen is locked. The desktop reports; this decides what
// the page is told. Pure: the platform reports, the facility carries out.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo::shell {

enum class UserState { Active, Idle };
enum class ScreenState { Unlocked, Locked };

struct IdleReading {
  UserState user = UserState::Active;
  ScreenState screen = ScreenState::Unlocked;
  bool operator==(const IdleReading&) const = default;
};

// The standard's words: "active", "idle"; "unlocked", "locked".
std::string_view to_string(UserState state);
std::string_view to_string(ScreenState state);

// The standard's least threshold: a page learns nothing finer than a minute.
inline constexpr std::chrono::milliseconds kMinIdleThreshold{60'000};

// One detector's reading, from what the desktop says.
class IdleStates {
 public:
  // The user went past the threshold without acting (`idle`), or acted.
  void user(bool idle);
  // A source of the lock state (`source`: GNOME's screen saver, logind…)
  // says the screen is locked or not; it is locked while any says so.
  void screen(std::string_view source, bool locked);
  // Nothing until the desktop has said how the user is. A locked screen
  // means the user is away, whatever was last said of their hands.
  std::optional<IdleReading> reading() const;

 private:
  std::optional<bool> idle_;
  std::map<std::string, bool, std::less<>> locks_;
};

// When a desktop that can only be asked for the idle time (not watched)
// is asked again, the user being idle for `idle` now: while they act, not
// before they could have passed the threshold; while they are idle, soon
// enough to see them come back within a few seconds, never in a busy loop.
std::chrono::milliseconds next_idle_poll(std::chrono::milliseconds idle, std::chrono::milliseconds threshold);

}  // namespace tessivo::shell
