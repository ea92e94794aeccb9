/*
 * Makes folders part by part, takes away the access others have to them, lists them and removes
 * trees. make_private_folder adds the tightening of the last folder to make_missing_folders;
 * make_private_folder_below starts from it and goes down from one open folder to the next. Removal
 * descends through open folders too, over names_in_folder, which collects the names before
 * anything in that folder is deleted.
 */
#include "shell/files/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/instance/fd.h"

namespace tessivo::shell {

namespace {

Result<void> failure(const std::string& path) { return fail(path + ": " + std::strerror(errno)); }

// What is already gone counts as removed. `depth` starts at 0: with a `max_depth` of 2, the named
// folder and its direct subfolders are emptied, while a folder at depth 2 goes straight to the
// final unlinkat, which succeeds if it is empty.
bool remove_tree(int dir, const std::string& name, int depth, int max_depth) {
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
  bool all = true;
  if (depth < max_depth) {
    const instance::Fd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return false;
    if ((info.st_mode & 0700) != 0700) ::fchmod(folder.get(), 0700);
    // The call stands left of `&& all`, so one failure does not keep the remaining names from
    // being removed.
    for (const auto& inner : names_in_folder(folder.get()))
      all = remove_tree(folder.get(), inner, depth + 1, max_depth) && all;
  }
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && all;
}

// The open folder `fd` (at `path`) as its owner's alone.
Result<void> tighten(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(path);
  // The owner's bits are kept, not added: 0755 becomes 0700, 0550 becomes 0500.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) return failure(path);
  return {};
}

}  // namespace

Result<void> make_missing_folders(const std::string& path) {
  if (path.empty()) return fail("no folder named");
  // "/a/b" gives "/a", then the whole path, since substr takes npos as the rest. Searching from 1
  // skips the leading slash. The break has to come before the step, where npos + 1 would wrap to 0
  // and start over.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return failure(part);
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // The EEXIST accepted above may come from a plain file; stat settles that, and lets a link to a
  // folder pass.
  if (::stat(path.c_str(), &info) != 0) return failure(path);
  if (!S_ISDIR(info.st_mode)) return fail(path + " is not a folder");
  return {};
}

Result<void> make_private_folder(const std::string& path) {
  if (auto made = make_missing_folders(path); !made) return made;
  const instance::Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failure(path);
  return tighten(folder.get(), path);
}

Result<void> make_private_folder_below(const std::string& base, std::string_view inside) {
  if (auto made = make_private_folder(base); !made) return made;
  instance::Fd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failure(base);
  std::string path = base;
  std::size_t start = 0;
  while (start < inside.size()) {
    std::size_t end = inside.find('/', start);
    if (end == std::string_view::npos) end = inside.size();
    const std::string part(inside.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return fail(path + "/" + part + ": not a folder of the program's");
    path += "/" + part;
    if (::mkdirat(folder.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return failure(path);
    // EEXIST from mkdirat does not tell what holds the name; this open accepts a real folder and
    // no link.
    instance::Fd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // O_NOFOLLOW answers ELOOP for a link (ENOTDIR when it leads to a file).
      struct stat info {};
      if (::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return fail(path + " is a link, which the program does not follow");
      return failure(path);
    }
    // Tightened before the next part is made inside, so that others can no longer add entries
    // there.
    if (auto tight = tighten(next.get(), path); !tight) return tight;
    folder = std::move(next);
  }
  return {};
}

std::vector<std::string> names_in_folder(int folder) {
  std::vector<std::string> names;
  // Read through a description of its own: a duplicate would share the
  // folder's reading position, and leave the next reader at its end.
  instance::Fd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The caller cannot tell this from an empty folder; in remove_tree the final unlinkat then fails
  // if something is still inside.
  if (!own) return names;
  DIR* listing = ::fdopendir(own.get());
  if (!listing) return names;
  own.release();  // the listing holds it now
  while (const dirent* entry = ::readdir(listing))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

bool remove_tree_at(int dir, const std::string& name, int max_depth) { return remove_tree(dir, name, 0, max_depth); }

}  // namespace tessivo::shell
