// The program's one window on the service, opened by the set-up hook.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/url/url.h"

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

// The set-up hook: opens the window "main" on the service origin.
Result<void> open_main_window(shell::App& app);

}  // namespace tessivo
