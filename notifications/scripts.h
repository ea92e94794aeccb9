// The notification facility's page scripts, built in from scripts/.
#pragma once

#include <string_view>

namespace tessivo::notifications::scripts {

// The "notification" member of the global API object.
extern const std::string_view kNotificationApi;
// The page's standard Notification interface, replaced; its text holds the
// placeholder "__TEMPLATE_windows__".
extern const std::string_view kNotificationPageScript;

}  // namespace tessivo::notifications::scripts
