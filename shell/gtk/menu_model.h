// The standard menu as a GMenuModel, with the action each item activates.
// Needs GIO only, so it can be checked without a display.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/policy/menu.h"

namespace tessivo::shell::gtk {

// "app.<name>" for application-wide actions, "win.<name>" for those that act
// on the window the menu belongs to (and its web view).
const char* detailed_action_name(StandardAction action);

// The program's items activate "app.program-<n>", n their place in
// `program_items`, which this fills in the menus' order.
glib::Owned<GMenu> build_menu_model(const std::vector<Menu>& menu_bar,
                                    std::vector<const MenuItem*>* program_items = nullptr);

// The actions of the program's items (as build_menu_model() named them)
// in `actions`, in place of those made last time: `chosen` hears the id of
// the one the user chose, and the state a check item asks for.
void install_program_actions(GActionMap* actions, const std::vector<const MenuItem*>& program_items,
                             std::function<void(const std::string& id, std::optional<bool> checked)> chosen);

}  // namespace tessivo::shell::gtk
