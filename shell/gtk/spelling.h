// Spelling checked as the user types, in the user's languages.
#pragma once

#include <webkit2/webkit2.h>

namespace tessivo::shell::gtk {

// The dictionaries take some 200 ms to load and 15 MiB or more of memory:
// called at the user's first key press, not at start.
void check_spelling(WebKitWebContext* context);

}  // namespace tessivo::shell::gtk
