// The program's one window on the service, opened by the set-up hook.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app.h"
#include "shell/url/url.h"
#include "src/launch_request.h"
#include "src/profile_switcher.h"

namespace tessivo::notifications {
class NotificationFacility;
}

namespace tessivo {

struct ServiceAddress {
  url::Url origin;
  std::string host;  // lower case as parsing gives it; the navigation policy compares with it
};

// The service origin as the window will load it. Fails with the parser's reason.
Result<ServiceAddress> parse_service_origin(std::string_view origin);

// The same, for the window: an origin that does not parse stops the program
// with "adresse d'Tessivo invalide: " and the parser's reason.
ServiceAddress service_address_or_abort(std::string_view origin);

// The set-up hook: opens the window "main" on the service origin, or on the
// service address among the launch's `arguments` (without the program's
// name), hidden when they ask for it; other addresses among them go to the
// desktop's default applications, as far as `budget` goes. The window is
// the running profile's, with its menu.
// The program's own notices (downloads ended, still running behind the
// tray) go through `notifier`.
Result<void> open_main_window(shell::App& app, const std::vector<std::string>& arguments, LaunchOrigin origin,
                              LaunchBudget& budget, const std::shared_ptr<ProfileSwitcher>& profiles,
                              std::weak_ptr<notifications::NotificationFacility> notifier);

// Carries out what a launch asked that is not the window's to do: addresses
// handed to the default applications, a line on the standard error for each
// argument left alone.
void hand_off_launch(const shell::AppHandle& app, const LaunchRequest& request);

}  // namespace tessivo
