#include "shell/files/download_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "shell/files/file_names.h"
#include "shell/files/private_folder.h"

namespace tessivo::shell {
namespace {

// Deeper than anything the engine makes; a bound so that no tree can
// exhaust the stack.
constexpr int kMaxDepth = 32;
// Names that something else takes between our look and our move.
constexpr int kMaxMoveAttempts = 100;

Error system_error(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

std::string process_prefix() { return std::to_string(::getpid()) + "-"; }

// A staging folder is named "<pid>-<random>": one of this process's, or of
// another that still runs (the program for another profile), is in use.
// A process that ended and whose number was reused keeps its leftovers a
// little longer, never someone else's download.
bool staged_by_a_running_process(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return false;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM);
}

std::string random_suffix() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only a name that may already exist, which mkdirat then refuses.
    const auto now = static_cast<unsigned long long>(::time(nullptr));
    std::memcpy(bytes, &now, sizeof bytes);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) (out += kHex[b >> 4]) += kHex[b & 15];
  return out;
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

int move_without_replacing(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link never replaces either.
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(from_dir, from.c_str(), 0);
  return 0;
}

Result<DownloadFolder> DownloadFolder::open(const std::string& path, uid_t uid) {
  instance::Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Unexpected(system_error(path));

  const std::string staging_name(kStagingFolderName);
  struct stat info {};
  if (::fstatat(folder.get(), staging_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
    // A link or a file where our folder goes: it is not ours to keep.
    if (::unlinkat(folder.get(), staging_name.c_str(), 0) != 0) return Unexpected(system_error(staging_name));
  }
  if (::mkdirat(folder.get(), staging_name.c_str(), 0700) != 0 && errno != EEXIST)
    return Unexpected(system_error(staging_name));
  instance::Fd staging(::openat(folder.get(), staging_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging) return Unexpected(system_error(staging_name));
  if (::fstat(staging.get(), &info) != 0) return Unexpected(system_error(staging_name));
  if (info.st_uid != uid) return fail(staging_name + " belongs to someone else");
  if ((info.st_mode & 077) != 0 && ::fchmod(staging.get(), 0700) != 0) return Unexpected(system_error(staging_name));
  return DownloadFolder(path, std::move(folder), std::move(staging));
}

Result<StagedDownload> DownloadFolder::stage(std::string_view name) {
  if (!plain_name(name)) return fail("not a file name");
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string folder = process_prefix() + random_suffix();
    if (::mkdirat(staging_.get(), folder.c_str(), 0700) == 0) {
      std::string path = path_ + "/" + std::string(kStagingFolderName) + "/" + folder + "/" + std::string(name);
      return StagedDownload{std::move(folder), std::string(name), std::move(path)};
    }
    if (errno != EEXIST) return Unexpected(system_error("staging a download"));
  }
  return fail("no fresh staging folder");
}

Result<std::string> DownloadFolder::deliver(const StagedDownload& staged) {
  auto failed = [&](Error error) -> Result<std::string> {
    discard(staged);
    return Unexpected(std::move(error));
  };
  instance::Fd dir(::openat(staging_.get(), staged.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return failed(system_error(staged.folder));
  {
    instance::Fd file(::openat(dir.get(), staged.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) return failed(system_error(staged.name));
    if (!S_ISREG(info.st_mode)) return failed(Error{staged.name + " is not a file"});
    // Never run as a program by a click in a file manager.
    if ((info.st_mode & 0111) != 0 && ::fchmod(file.get(), info.st_mode & 0666) != 0)
      return failed(system_error(staged.name));
  }

  auto taken = [&](const std::string& candidate) {
    struct stat info {};
    // Whatever the name holds (a dangling link too), or cannot be looked at.
    return ::fstatat(folder_.get(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
  };
  for (int attempt = 0; attempt < kMaxMoveAttempts; ++attempt) {
    auto name = free_file_name(staged.name, taken);
    if (!name) break;
    const int error = move_without_replacing(dir.get(), staged.name, folder_.get(), *name);
    if (error == 0) {
      discard(staged);  // the empty folder it was staged in
      return std::move(*name);
    }
    // Taken since the look: the next free name.
    if (error != EEXIST) return failed(Error{*name + ": " + std::strerror(error)});
  }
  return failed(Error{"no free name for " + staged.name});
}

void DownloadFolder::discard(const StagedDownload& staged) {
  if (plain_name(staged.folder)) remove_tree_at(staging_.get(), staged.folder, kMaxDepth);
}

std::optional<std::uint64_t> DownloadFolder::free_bytes() const {
  struct statvfs info {};
  if (::fstatvfs(staging_.get(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void DownloadFolder::clear_leftovers() {
  for (const auto& name : names_in_folder(staging_.get()))
    if (!staged_by_a_running_process(name)) remove_tree_at(staging_.get(), name, kMaxDepth);
}

bool DownloadFolder::staging_exists() const {
  struct stat info {};
  return ::fstat(staging_.get(), &info) == 0 && info.st_nlink > 0;
}

void DownloadFolder::remove_staging_if_empty() {
  const std::string name(kStagingFolderName);
  struct stat opened {}, there {};
  // Only the folder opened: what took its name since is not ours to remove.
  if (::fstat(staging_.get(), &opened) != 0 ||
      ::fstatat(folder_.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || opened.st_dev != there.st_dev ||
      opened.st_ino != there.st_ino)
    return;
  ::unlinkat(folder_.get(), name.c_str(), AT_REMOVEDIR);  // refused when something is staged there
}

}  // namespace tessivo::shell
