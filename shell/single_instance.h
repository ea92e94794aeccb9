// What the program hears of a later launch of itself. Each backend's
// single-instance facility listens on the channel on its own event loop and
// calls this back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace tessivo::shell {

// Called on the main thread for each valid hand-off: the later launch's
// arguments (its program path first), working directory, and the token the
// desktop gave it to bring a window forward with (empty when none).
using SecondLaunchCallback = std::function<void(AppHandle app, std::vector<std::string> arguments,
                                                std::string working_directory, std::string activation_token)>;

}  // namespace tessivo::shell
