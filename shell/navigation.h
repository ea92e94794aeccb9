// How a window's navigations are decided and carried out.
#pragma once

#include <functional>
#include <string>

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

// A navigation hook's answer: go on in the window, refuse, or refuse and
// hand the address to the desktop's default application for its scheme.
enum class NavigationVerdict { Allow, Refuse, HandOff };

using NavigationHook = std::function<NavigationVerdict(const url::Url& address)>;

// What the engine tells about a navigation besides its address.
struct NavigationContext {
  bool user_gesture = false;  // the user clicked, typed or submitted
  bool redirect = false;      // a server redirect of a navigation already under way
  bool new_window = false;    // the page asked for a new window (a "_blank" link, window.open)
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
// - a hand-off of a web address that nobody asked for (a script, a redirect,
//   a frame loading) happens only when it is the main frame's: embedded
//   frames of other hosts never open the browser on their own;
// - new windows never open: an address the hook keeps loads in this window,
//   and a request that no user gesture backs does nothing.
NavigationAction route_navigation(NavigationVerdict verdict, const NavigationContext& context,
                                  bool web_address);

}  // namespace tessivo::shell
