#include "shell/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessivo::shell {

void fatal(std::string_view message, std::string_view reason) {
  std::string line;
  line.reserve(message.size() + reason.size() + 3);
  line.append(message).append(": ").append(reason).append("\n");
  // One write, so the line is whole even if something else writes too.
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace tessivo::shell
