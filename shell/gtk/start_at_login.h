// Starting with the user's session on a freedesktop desktop: an XDG
// Autostart entry in the user's autostart folder.
#pragma once

#include <string>
#include <vector>

#include "shell/result.h"

namespace tessivo::shell::gtk {

// `$XDG_CONFIG_HOME/autostart/<entry_name>` exists (a link there counts: the
// user made it).
bool autostart_entry_present(const std::string& entry_name);

// Writes the entry that starts the running executable (the launcher the
// user started, so that the entry runs the same installation) with
// `arguments`, then reads it back as the desktop will (GIO): an entry the
// desktop would not run is removed and reported, never left switched on.
// With `on` false, removes the entry.
Result<void> set_autostart_entry(bool on, const std::string& entry_name, const std::string& name,
                                 const std::string& icon, const std::vector<std::string>& arguments);

}  // namespace tessivo::shell::gtk
