// The notification facility's page scripts, built in from scripts/.
#pragma once

#include <string_view>

namespace tessivo::notifications::scripts {

// The "notification" member of the global API object.
extern const std::string_view kNotificationApi;

}  // namespace tessivo::notifications::scripts
