/*
 * Reads a small file whole into memory, and writes one so that a reader finds the old contents or
 * the new, never a part. Reading opens first and then checks the open descriptor, so that what was
 * checked is what gets read. Writing prepares the folder and opens it, then creates, renames and
 * cleans up relative to that one descriptor, so a folder renamed in between does not split the
 * steps.
 */
#include "shell/files/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "shell/instance/fd.h"
#include "shell/files/private_folder.h"

namespace tessivo::shell {

Result<std::string> read_local_file(const std::string& path, std::size_t limit, LinkAtPath link) {
  return read_local_file_at(AT_FDCWD, path, limit, link);
}

Result<std::string> read_local_file_at(int folder, const std::string& path, std::size_t limit, LinkAtPath link) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == LinkAtPath::Refused ? O_NOFOLLOW : 0);
  const instance::Fd file(::openat(folder, path.c_str(), flags));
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
    // With a limit of 10000, a file that keeps growing is given up at 12288 bytes, after three
    // full chunks; exactly 10000 bytes still pass.
    if (bytes.size() > limit) return fail(path + " is too large");
  }
  return bytes;
}

namespace {

std::string error_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// A short write moves on by what was taken. Zero counts as a failure, so the loop cannot spin; an
// empty text succeeds without a call.
bool write_all(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

Result<void> write_local_file(const std::string& folder, const std::string& file_name, std::string_view contents,
                              FolderAccess access) {
  if (auto made = access == FolderAccess::Private ? make_private_folder(folder) : make_missing_folders(folder); !made)
    return made;
  const instance::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(error_text("cannot open", folder));
  std::random_device random;
  // The temporary sits in the target folder because a rename cannot cross file systems.
  const std::string temporary = "." + file_name + "." + std::to_string(random()) + ".tmp";
  instance::Fd file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return fail(error_text("cannot write in", folder));
  // Synced before the rename: otherwise a crash could leave the name on a file whose data never
  // reached the disk.
  const bool complete = write_all(file.get(), contents) && ::fsync(file.get()) == 0;
  file.reset();
  if (!complete || ::renameat(dir.get(), temporary.c_str(), dir.get(), file_name.c_str()) != 0) {
    // Built before unlinkat, which may overwrite errno.
    auto failure = fail(error_text("cannot write", folder + "/" + file_name));
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return failure;
  }
  return {};
}

}  // namespace tessivo::shell
