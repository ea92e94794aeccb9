// How a window's navigations are decided and carried out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

// A navigation hook's answer: go on in the window, refuse, refuse and hand
// the address to the desktop's default application for its scheme, or load
// the address's https form (secure_form()) in the window instead.
enum class NavigationVerdict { Allow, Refuse, HandOff, Upgrade };

// `address` with the scheme https and the default port, the rest unchanged:
// http://host:8080/a?b#c -> https://host/a?b#c.
std::string secure_form(const url::Url& address);

using NavigationHook = std::function<NavigationVerdict(const url::Url& address)>;

// What the engine tells about a navigation besides its address.
struct NavigationContext {
  bool user_gesture = false;  // the user clicked, typed or submitted
  bool redirect = false;      // a server redirect of a navigation already under way
  bool new_window = false;    // the page asked for a new window (a "_blank" link, window.open)
  // Which of the user's actions (a click, a key) the gesture came from, as
  // the platform counts them; every navigation of one action has the same.
  std::uint64_t user_action = 0;
};

// What becomes of a navigation.
enum class NavigationAction {
  Load,     // let it go on (for a new-window request: load it in this web view instead)
  Ignore,   // cancel it
  HandOff,  // cancel it and hand the address over now (the shell does; platforms never see this)
  // Cancel it without any request leaving; if it was the main frame's
  // navigation, report it back (WindowEvents::main_frame_blocked) for a
  // hand-off. An embedded frame's navigation ends there.
  BlockAndHandOffIfMainFrame,
};

// The shell's rules between a hook's verdict and the platform:
// - nothing the hook refuses ever loads;
// - a hand-off that the user asked for (a click, a key, a form) happens at once;
// - a hand-off that nobody asked for (a script, a redirect, a frame loading)
//   happens only when it is the main frame's, whatever the scheme: embedded
//   frames never open another application on their own;
// - new windows never open: an address the hook keeps loads in this window,
//   and a request that no user gesture backs does nothing.
NavigationAction route_navigation(NavigationVerdict verdict, const NavigationContext& context);

// How many addresses may leave the window, so that a page cannot flood the
// desktop with browser tabs or dialler windows: one for each of the user's
// actions, and, of those nobody asked for (the main frame's scripts and
// redirects), a burst of kBurst and then one every kRefill.
class HandOffBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 3;
  static constexpr std::chrono::seconds kRefill{10};

  // A hand-off backed by the user's action `user_action`.
  bool asked(std::uint64_t user_action);
  // A hand-off of the main frame that nobody asked for.
  bool unasked(Clock::time_point now);

 private:
  std::optional<std::uint64_t> last_action_;
  double tokens_ = kBurst;
  std::optional<Clock::time_point> last_refill_;
};

}  // namespace tessivo::shell
