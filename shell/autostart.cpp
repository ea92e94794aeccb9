/*
 * Builds the text of a desktop entry and keeps it as a file in a folder the caller names.
 * autostart_entry() makes the text, passing the program path through exec_argument(), and
 * write_autostart() puts text on disk under a temporary name before renaming it into place.
 * Nothing is remembered between calls: whether the file is there is the whole state, which
 * autostart_enabled() reads and remove_autostart() clears.
 */
#include "shell/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tessivo::shell {

namespace {

std::string error_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length: 0xc3 >> 5 is 0x6, so two bytes. A continuation byte such as
    // 0xa9 in this place fits no case, gets 0 and is refused.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Every folder of `path` that is missing, made the user's alone.
bool make_folders(const std::string& path) {
  // Starting at 1 skips the leading '/', which would give an empty path. "/a/b" makes "/a" and
  // then, with no slash left, "/a/b" itself. Folders that exist already keep their mode.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

// The path /a$b becomes "/a\\$b": reading the file's string leaves one backslash, and the key's
// quoting takes that one away. A backslash in the argument ends up as four.
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    // Inside the quotes, these four take a backslash; then the file's own
    // string escapes double every backslash.
    if (c == '"' || c == '`' || c == '$')
      quoted += "\\\\";
    else if (c == '\\')
      quoted += "\\\\\\";
    else if (c == '%')
      quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<std::string> autostart_entry(std::string_view name, std::string_view icon, std::string_view program,
                                           std::string_view option) {
  if (program.empty() || program.front() != '/' || !valid_utf8(program)) return std::nullopt;
  // A line break in the path would end the Exec line and let the rest be read as further keys.
  for (const char c : program)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + std::string(name) + "\n";
  entry += "Icon=" + std::string(icon) + "\n";
  entry += "Exec=" + exec_argument(program) + " " + std::string(option) + "\n";
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return entry;
}

bool autostart_enabled(const std::string& folder, const std::string& file_name) {
  // lstat() looks at the name itself, so a link counts even when its target is gone.
  struct stat info {};
  return ::lstat((folder + "/" + file_name).c_str(), &info) == 0;
}

Result<void> write_autostart(const std::string& folder, const std::string& file_name, std::string_view contents) {
  if (!make_folders(folder)) return fail(error_text("cannot make", folder));
  // Creation, rename and clean-up all go through this one handle, so they act on the same folder
  // even if its path is changed meanwhile.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(error_text("cannot open", folder));
  std::random_device random;
  const std::string temporary = "." + file_name + "." + std::to_string(random()) + ".tmp";
  // O_EXCL makes a name that is already taken an error, so no existing file is opened and written
  // over.
  const int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // The text is made before close(), which may set errno anew.
    auto failure = fail(error_text("cannot write in", folder));
    ::close(dir);
    return failure;
  }
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that the final name does not come to stand for
  // contents that never reached the disk.
  const bool complete = written == contents.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!complete || ::renameat(dir, temporary.c_str(), dir, file_name.c_str()) != 0) {
    auto failure = fail(error_text("cannot write", folder + "/" + file_name));
    ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);
    return failure;
  }
  ::close(dir);
  return {};
}

Result<void> remove_autostart(const std::string& folder, const std::string& file_name) {
  const std::string path = folder + "/" + file_name;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(error_text("cannot remove", path));
  return {};
}

}  // namespace tessivo::shell
