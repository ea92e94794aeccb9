// What the running instance does when the program is launched again.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace tessivo {

// Brings the window "main" forward: out of the minimised state, focused, in
// front, with the launch's activation token. Without one a Wayland desktop
// refuses the focus, and the window asks for the user's attention instead.
// The arguments and working directory of the launch are not used.
void on_second_launch(shell::AppHandle app, std::vector<std::string> arguments, std::string working_directory,
                      std::string activation_token);

}  // namespace tessivo
