// The program's configuration, as built into the executable.
#pragma once

#include "shell/app_config.h"

namespace tessivo::config {

// Builds the whole record in one pass. Costly enough (patterns are compiled,
// the version is parsed) that start-up runs it on a thread of its own.
shell::AppConfig built_in();

}  // namespace tessivo::config
