// A question in a dialog over the window: a confirmation, or a line to
// type that is checked as the user types (the reason shown under the field,
// the button greyed out meanwhile). Enter answers when the button may;
// Escape, the close button or the window's end decline.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

// Opens the dialog over `parent` and returns it (owned by GTK's list of
// toplevels); `answered` hears once. `heard`: a line for the test builds'
// window log.
GtkWidget* ask_in_dialog(GtkWindow* parent, const Question& question,
                   std::function<void(std::optional<std::string>)> answered,
                   std::function<void(const std::string&)> heard);

}  // namespace tessivo::shell::gtk
