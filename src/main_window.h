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

// The set-up hook: opens the window "main" on the service origin. Stops the
// program (message "adresse d'Tessivo invalide") if the origin does not parse.
Result<void> open_main_window(shell::App& app);

}  // namespace tessivo
