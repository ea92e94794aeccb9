// What the running instance does when the program is launched again.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace tessivo {

// Carries out the launch's arguments (addresses: see LaunchRequest) and
// brings the window "main" forward: shown again if it was hidden, out of
// the minimised state, focused, in front, with the launch's activation
// token. Without one a Wayland desktop refuses the focus, and the window
// asks for the user's attention instead. A launch that only hands addresses
// to other applications, or only asks for the hidden start (a start at
// login while the program runs), leaves the window where it is.
void on_second_launch(shell::AppHandle app, std::vector<std::string> arguments, std::string working_directory,
                      std::string activation_token);

}  // namespace tessivo
