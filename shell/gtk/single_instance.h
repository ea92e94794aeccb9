// The single-instance facility of the GTK backend: the running instance
// listens on the channel on GLib's main loop and calls the program back for
// every later launch.
#pragma once

#include <memory>

#include "shell/core/facility.h"
#include "shell/instance/channel.h"
#include "shell/core/single_instance.h"

namespace tessivo::shell::gtk {

// The facility for a process whose launch already claimed the channel (the
// launcher does, before any toolkit is loaded). A process that is not the
// running instance gets a facility that does nothing.
std::unique_ptr<SingleInstance> make_single_instance_facility(instance::Claim claim, SecondLaunchCallback callback);

}  // namespace tessivo::shell::gtk
