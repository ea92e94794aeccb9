// The GTK 3 + WebKitGTK backend, for the program to hand to the application
// builder. Includes no toolkit header: the program's entry picks the backend
// without seeing what is inside it.
#pragma once

#include <memory>

#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

std::unique_ptr<Platform> make_gtk_platform();

}  // namespace tessivo::shell::gtk
