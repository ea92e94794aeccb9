// The web engine's context: where it keeps the service's session, its
// sandbox, the program's own pages, and the test builds' certificate.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>

#include "shell/core/app_config.h"
#include "shell/glib/owned.h"
#include "shell/result.h"

namespace tessivo::shell::gtk {

struct Engine {
  glib::Owned<WebKitWebContext> context;
  // A GPU render node can be opened: the engine paints on it.
  bool gpu = false;
};

// `config` outlives the context: the program's own pages are served from it.
Result<Engine> make_engine(const AppConfig& config);

// The engine's own processes of this program (its web, network and GPU
// processes and the sandbox's helpers that run them), told to end, and
// gone when this returns: those that take longer than `patience` are
// stopped. The program's loop no longer runs: nothing starts them again.
void end_engine_processes(std::chrono::milliseconds patience);

}  // namespace tessivo::shell::gtk
