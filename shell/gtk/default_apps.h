// Addresses handed to the desktop's default application for their scheme,
// never back to this program.
#pragma once

#include <string>

namespace tessivo::shell::gtk {

// Without waiting; the outcome is not reported. `own_desktop_entry` is this
// program's ("com.norvane.tessivo.desktop"): when the user made it the
// default for the scheme, the next application that takes it opens the
// address, and when there is none, nothing does. Whatever opens it is
// started with the hand-off's mark in its environment.
void open_in_default_application(const std::string& uri, const std::string& own_desktop_entry);

}  // namespace tessivo::shell::gtk
