// The single-instance facility: the running instance listens on the
// channel and calls the program back for every later launch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/facility.h"
#include "shell/instance/channel.h"

namespace tessivo::shell {

// Called on the main thread for each valid hand-off: the later launch's
// arguments (its program path first) and working directory.
using SecondLaunchCallback =
    std::function<void(AppHandle app, std::vector<std::string> arguments, std::string working_directory)>;

// The facility for a process whose launch already claimed the channel (the
// launcher does, before any toolkit is loaded). A process that is not the
// running instance gets a facility that does nothing. Provided by the
// platform backend, which owns the event loop the listener runs on.
std::unique_ptr<Facility> make_single_instance_facility(instance::Claim claim, SecondLaunchCallback callback);

}  // namespace tessivo::shell
