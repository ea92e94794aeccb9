// The end of a start-up that cannot go on: the message, ": ", the reason, on
// standard error, then abort. Nothing is cleaned up; nothing needs saving.
#pragma once

#include <string_view>

namespace tessivo::shell {

[[noreturn]] void fatal(std::string_view message, std::string_view reason);

}  // namespace tessivo::shell
