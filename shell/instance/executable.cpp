/*
 * Asks the kernel, through the /proc/self/exe link, which file this process runs.
 */
#include "shell/instance/executable.h"

#include <unistd.h>

namespace tessivo::shell::instance {

std::string running_executable() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A completely filled buffer may hold a cut path, so it counts as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

}  // namespace tessivo::shell::instance
