// What a launch asks of the program: its arguments, from the command line
// or from the desktop (a link the user clicked elsewhere, a tessivo: link).
// A launch is the user's own action, but an address that comes this way
// never gains more than the same address clicked in the page: it goes
// through the window's navigation policy.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/navigation.h"
#include "shell/url/url.h"
#include "src/navigation_policy.h"

namespace tessivo {

// The one option the program reads: start with the window hidden (at login).
inline constexpr std::string_view kHiddenOption = "--hidden";

// The scheme of links from the desktop: tessivo://PATH?QUERY#FRAGMENT names
// that path on the service. (The program's own pages use the same scheme
// with the host "localhost"; a link from outside never reaches them.)
inline constexpr std::string_view kLinkScheme = "tessivo";

struct LaunchRequest {
  bool hidden = false;
  // A page of the service to show in the window (https).
  std::optional<url::Url> open;
  // Addresses for the desktop's default applications.
  std::vector<url::Url> hand_off;
  // The launch gave addresses to hand on, whether or not they all are.
  bool hands_on = false;
  // One line for the standard error for each argument left alone.
  std::vector<std::string> ignored;
};

// More addresses than this in one launch are left alone: a launch opens a
// link or two, not a wall of browser tabs.
inline constexpr std::size_t kMaxHandOffs = 4;

// Where a launch came from, besides its arguments.
struct LaunchOrigin {
  // This program's own hand-off started it (through a default application
  // that runs this program): the addresses it would hand on stay here, or
  // they would come back again, for ever.
  bool handed_off = false;
  // Whether an address (as the URL standard writes it) is one this
  // program handed on lately, coming back the same way; null: none is.
  std::function<bool(std::string_view address)> came_back;
};

// An argument as a log line may show it, in double quotes: characters a
// terminal prints as they are; every byte of anything else (controls, C1
// controls, bidirectional and other format characters, bytes that are not
// UTF-8, quotes and backslashes) as \xNN; at most kShownArgumentBytes of
// it, cut between characters, then "…".
inline constexpr std::size_t kShownArgumentBytes = 200;
std::string printable_argument(std::string_view argument);

// `arguments` without the program's name. `service_origin` is the origin
// the window loads ("https://host[:port]").
LaunchRequest read_launch(const std::vector<std::string>& arguments, const NavigationPolicy& policy,
                          const url::Url& service_origin, LaunchOrigin origin = {});

// tessivo://PATH?QUERY#FRAGMENT as the service's address with that path,
// query and fragment; nullopt when the result is not on the service's host.
// Never the address itself: tessivo://localhost/ is also the scheme of the
// program's own pages, which may call the bridge.
std::optional<url::Url> service_address_of_link(const url::Url& link, const NavigationPolicy& policy,
                                                const url::Url& service_origin);

// What launches, together, may have the program do: any page that a
// process of the user's session launches the program with loads as if the
// user had typed it, and every address it hands on opens an application.
// So a burst of kBurst addresses, then one every kRefill; a flood of links
// opens the first few.
class LaunchBudget {
 public:
  using Clock = shell::TokenBucket::Clock;
  static constexpr int kBurst = 6;
  static constexpr std::chrono::seconds kRefill{2};

  // Leaves in `request` the addresses the budget covers, the page to open
  // first; the others become ignored lines.
  void spend(LaunchRequest& request, Clock::time_point now);

 private:
  shell::TokenBucket tokens_{kBurst, kRefill};
};

// What the running program does for a later launch, besides carrying out
// its addresses.
struct SecondLaunchSteps {
  bool load = false;  // the request's page, in the window
  // Shown again if hidden, out of the minimised state, focused.
  bool bring_forward = false;
  // Without the desktop's token, a Wayland desktop refuses the focus: the
  // window asks for the user's attention instead.
  bool ask_attention = false;
};

// A launch that only hands addresses to other applications, or only asks
// for the hidden start (a start at login while the program runs), leaves
// the window where it is; any other brings it forward.
SecondLaunchSteps second_launch_steps(const LaunchRequest& request, bool has_activation_token);

}  // namespace tessivo
