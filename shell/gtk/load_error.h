// The engine's load errors, in the shell's terms.
#pragma once

#include <glib.h>

#include "shell/policy/offline_fallback.h"

namespace tessivo::shell::gtk {

LoadError classify_load_error(const GError* error);

}  // namespace tessivo::shell::gtk
