// What the program hears of a later launch of itself. Each backend's
// single-instance facility listens on the channel on its own event loop and
// calls this back.
#pragma once

#include <functional>

#include "shell/app.h"
#include "shell/instance/launch_message.h"

namespace tessivo::shell {

// Called on the main thread for each valid hand-off, with what the later
// launch sent: its arguments (its program path first), working directory,
// the token the desktop gave it to bring a window forward with, and whether
// this program's own hand-off started it.
using SecondLaunchCallback = std::function<void(AppHandle app, instance::LaunchMessage launch)>;

}  // namespace tessivo::shell
