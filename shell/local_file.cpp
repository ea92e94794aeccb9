#include "shell/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/instance/fd.h"

namespace tessivo::shell {

Result<std::string> read_local_file(const std::string& path, std::size_t limit, LinkAtPath link) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == LinkAtPath::Refused ? O_NOFOLLOW : 0);
  const instance::Fd file(::open(path.c_str(), flags));
  if (!file) return fail(path + ": " + std::strerror(errno));
  const int fd = file.get();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(path + " is not a regular file");
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > limit) return fail(path + " is too large");
  // The file may grow between fstat and the reads: reading stops one chunk
  // past the limit at the latest.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(path + ": " + std::strerror(errno));
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > limit) return fail(path + " is too large");
  }
  return bytes;
}

}  // namespace tessivo::shell
