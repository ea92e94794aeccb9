// The standard menu as a GMenuModel, with the action each item activates.
// Needs GIO only, so it can be checked without a display.
#pragma once

#include <gio/gio.h>

#include <vector>

#include "shell/glib/owned.h"
#include "shell/menu.h"

namespace tessivo::shell::gtk {

// "app.<name>" for application-wide actions, "win.<name>" for those that act
// on the window the menu belongs to (and its web view).
const char* detailed_action_name(StandardAction action);

glib::Owned<GMenu> build_menu_model(const std::vector<Menu>& menu_bar);

}  // namespace tessivo::shell::gtk
