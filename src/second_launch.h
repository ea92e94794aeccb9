// What the running instance does when the program is launched again.
#pragma once

#include "shell/core/app.h"
#include "shell/instance/launch_message.h"
#include "src/launch_request.h"

namespace tessivo {

// Carries out the launch's arguments (addresses: see LaunchRequest), as
// far as `budget` goes, and brings the window "main" forward as
// second_launch_steps() says: shown again if it was hidden, out of the
// minimised state, focused, in front, with the launch's activation token.
void on_second_launch(shell::AppHandle app, shell::instance::LaunchMessage launch, LaunchBudget& budget);

}  // namespace tessivo
