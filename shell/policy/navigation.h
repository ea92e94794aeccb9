// How a window's navigations are decided and carried out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/service_origins.h"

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

// Whether the desktop may be handed `address`: the web, mail and telephone
// ("http", "https", "mailto", "tel"), nothing else, whoever asks.
bool leaves_for_desktop(const url::Url& address);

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
  // navigation, report it back (WindowEvents::main_frame_blocked), and the
  // shell decides again what the main frame does with it. An embedded
  // frame's navigation ends there.
  BlockAndReportIfMainFrame,
  // Let it go on only as a download (a link with a download attribute):
  // whatever would show it as a page, in any frame, is refused.
  LoadOnlyAsDownload,
};

// The shell's rules between a hook's verdict and the platform:
// - nothing the hook refuses ever loads as a page;
// - a hand-off that the user asked for (a click, a key, a form) happens at once;
// - a hand-off that nobody asked for (a script, a redirect, a frame loading)
//   happens only when it is the main frame's, whatever the scheme: embedded
//   frames never open another application on their own;
// - an address loaded over https instead (an upgrade) goes to the frame
//   that asked for it, or nowhere: it is reported back only when it was the
//   main frame's, and a new window asked for by the user loads it here;
// - new windows never open: an address the hook keeps loads in this window,
//   and a request that no user gesture backs does nothing.
// - an address refused as a page may still be saved as a file when
//   `downloadable` (see downloadable_without_showing()): it goes on only as
//   a download, unless it asked for a new window.
NavigationAction route_navigation(NavigationVerdict verdict, const NavigationContext& context,
                                  bool downloadable = false);

// A file a page of the service made (a blob: of its own origin) or wrote
// out (data:): never shown as a page, but it may be downloaded (a link with
// a download attribute).
bool downloadable_without_showing(const url::Url& address, const ServiceOrigins& service);

// A burst of `burst` things at once, then one more every `refill`: what
// nobody in particular asked for (a page's script, a flood of launches).
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;
  TokenBucket(int burst, std::chrono::milliseconds refill) : burst_(burst), refill_(refill), tokens_(burst) {}
  // One thing, now: true when the bucket allows it (and takes it).
  bool take(Clock::time_point now);

 private:
  int burst_;
  std::chrono::milliseconds refill_;
  double tokens_;
  std::optional<Clock::time_point> last_refill_;
};

// How many things a page may have the desktop do (addresses leaving the
// window, files downloaded), so that it cannot flood the desktop with
// browser tabs or files: one for each of the user's actions, at most one
// every kSpacing however fast the actions come, and, of those nobody asked
// for, a burst of kBurst and then one every kRefill.
class ActionBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 3;
  static constexpr std::chrono::seconds kRefill{10};
  static constexpr std::chrono::milliseconds kSpacing{500};

  // One backed by the user's action `user_action`.
  bool asked(std::uint64_t user_action, Clock::time_point now);
  // One that nobody asked for.
  bool unasked(Clock::time_point now);

 private:
  std::optional<std::uint64_t> last_action_;
  std::optional<Clock::time_point> last_asked_;
  TokenBucket unasked_{kBurst, kRefill};
};

// The latest navigations a window decided, with what the engine said of
// them, so that what they start later (a download, which the engine reports
// without saying who asked for it) can be traced back to a user's action.
class RecentNavigations {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kKept = 16;
  static constexpr std::chrono::seconds kKeptFor{10};

  void add(std::string address, const NavigationContext& context, Clock::time_point now);
  // The newest navigation to exactly `address` within kKeptFor.
  std::optional<NavigationContext> find(std::string_view address, Clock::time_point now) const;

 private:
  struct Entry {
    std::string address;
    NavigationContext context;
    Clock::time_point at;
  };
  std::vector<Entry> entries_;  // oldest first
};

// The addresses the program handed to the desktop lately. One that a
// launch brings back within kKeptFor came round through a default
// application that runs this program (under another entry's name, or a
// wrapper script's), and goes no further: otherwise it would go round for
// ever.
class RecentHandOffs {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kKept = 64;
  static constexpr std::chrono::seconds kKeptFor{30};

  void handed(std::string address, Clock::time_point now);
  // True once for each time `address` was handed within kKeptFor: it is
  // taken back, and the same address later goes on again.
  bool came_back(std::string_view address, Clock::time_point now);

 private:
  std::vector<std::pair<std::string, Clock::time_point>> entries_;  // oldest first
};

}  // namespace tessivo::shell
