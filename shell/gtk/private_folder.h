// The program's folders under the user's: the user's alone.
#pragma once

#include <string>

#include "shell/result.h"

namespace tessivo::shell::gtk {

// `path` as a folder only its owner can enter (0700), made with its parents
// when missing; an existing one loses what others could do in it.
Result<void> make_private_folder(const std::string& path);

}  // namespace tessivo::shell::gtk
