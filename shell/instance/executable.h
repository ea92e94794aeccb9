// The executable this process runs.
#pragma once

#include <string>

namespace tessivo::shell::instance {

// Its path as the kernel names it (" (deleted)" at its end once the file
// was replaced while it ran); "" when the kernel does not say.
std::string running_executable();

}  // namespace tessivo::shell::instance
