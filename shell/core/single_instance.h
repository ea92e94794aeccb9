// What the program hears of a later launch of itself. Each backend's
// single-instance facility listens on the channel on its own event loop and
// calls this back.
#pragma once

#include <functional>

#include "shell/core/app.h"
#include "shell/core/facility.h"
#include "shell/instance/launch_message.h"

namespace tessivo::shell {

// Called on the main thread for each valid hand-off, with what the later
// launch sent: its arguments (its program path first), working directory,
// the token the desktop gave it to bring a window forward with, and whether
// this program's own hand-off started it.
using SecondLaunchCallback = std::function<void(AppHandle app, instance::LaunchMessage launch)>;

// The running instance's listener, as the program keeps it.
class SingleInstance : public Facility {
 public:
  // From now on a later launch finds nobody listening: it starts an
  // instance of its own once this one is gone (a profile being removed
  // takes no launch it would lose).
  virtual void stop_listening() = 0;
};

}  // namespace tessivo::shell
