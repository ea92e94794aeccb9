// What a launch asks of the program: its arguments, from the command line
// or from the desktop (a link the user clicked elsewhere, a tessivo: link).
// A launch is the user's own action, but an address that comes this way
// never gains more than the same address clicked in the page: it goes
// through the window's navigation policy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url/url.h"
#include "src/navigation_policy.h"

namespace tessivo {

// The one option the program reads: start with the window hidden (at login).
inline constexpr std::string_view kHiddenOption = "--hidden";

// The program's own scheme: tessivo://PATH?QUERY#FRAGMENT names that path
// on the service.
inline constexpr std::string_view kOwnScheme = "tessivo";

struct LaunchRequest {
  bool hidden = false;
  // An address of the service to show in the window (https).
  std::optional<std::string> open;
  // Addresses for the desktop's default applications.
  std::vector<std::string> hand_off;
  // One line for the standard error for each argument left alone.
  std::vector<std::string> ignored;
};

// More addresses than this in one launch are left alone: a launch opens a
// link or two, not a wall of browser tabs.
inline constexpr std::size_t kMaxHandOffs = 4;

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
                          const url::Url& service_origin);

// tessivo://PATH?QUERY#FRAGMENT as the service's address with that path,
// query and fragment; nullopt when the result is not on the service's host.
// Never the address itself: tessivo://localhost/ is also the scheme of the
// program's own pages, which may call the bridge.
std::optional<std::string> service_address_of_own_link(const url::Url& link, const NavigationPolicy& policy,
                                                       const url::Url& service_origin);

}  // namespace tessivo
