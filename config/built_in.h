// The program's configuration, as built into the executable.
#pragma once

#include "shell/core/app_config.h"
#include "shell/bridge/capability.h"

namespace tessivo::config {

// The program's one window. The access table grants its commands to this
// label: a window opened under another would have every bridge call refused.
inline constexpr char kMainWindow[] = "main";

// Builds the whole record in one pass. Costly enough (patterns are compiled,
// the version is parsed) that start-up runs it on a thread of its own.
shell::AppConfig built_in();

// The grant that the access table is resolved from, as written.
shell::Capability remote_service_capability();

}  // namespace tessivo::config
