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
// arguments (its program path first) and working directory.
using SecondLaunchCallback =
    std::function<void(AppHandle app, std::vector<std::string> arguments, std::string working_directory)>;

}  // namespace tessivo::shell
