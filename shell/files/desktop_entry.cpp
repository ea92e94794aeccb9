#include "shell/files/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "shell/instance/fd.h"
#include "shell/instance/utf8.h"

namespace tessivo::shell {

namespace {

std::string error_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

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

namespace {

// Why `word` cannot be part of an Exec key as written, or nothing.
std::optional<std::string> unfit_for_exec(std::string_view word) {
  if (!instance::is_valid_utf8(word)) return "bytes that are not UTF-8";
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    // C0 controls, DEL, and the C1 controls U+0080 to U+009F.
    const bool c1 = c == 0xC2 && i + 1 < word.size() && static_cast<unsigned char>(word[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7f || c1) return "a control character";
  }
  if (word.find('%') != std::string_view::npos) return "a '%', which the desktop would not run";
  return std::nullopt;
}

// An argument as one word of the Exec key: as it is when it needs no quoting.
std::string exec_word(std::string_view word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '=' || c == '.' || c == '/';
  });
  return plain ? std::string(word) : exec_argument(word);
}

// A string value as the file holds it: its escapes for the characters that
// would end the line or vanish at its start.
std::string string_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += text[i];
    }
  }
  return out;
}

}  // namespace

Result<std::string> desktop_entry_text(const DesktopEntry& desktop) {
  const std::string_view program = desktop.program;
  if (program.empty() || program.front() != '/') return fail("the program's path is not absolute");
  // What /proc/self/exe reads once the file that runs was replaced.
  if (program.ends_with(" (deleted)"))
    return fail("the program was replaced while it ran (an upgrade?): start it again, then turn this on");
  if (auto why = unfit_for_exec(program)) return fail("the program's path holds " + *why);
  std::string exec = exec_argument(program);
  for (const auto& argument : desktop.arguments) {
    if (auto why = unfit_for_exec(argument)) return fail("an argument holds " + *why);
    exec += " " + exec_word(argument);
  }
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + string_value(desktop.name) + "\n";
  entry += "Icon=" + string_value(desktop.icon) + "\n";
  entry += "Exec=" + exec + "\n";
  entry += "Terminal=false\n";
  if (!desktop.startup_wm_class.empty()) entry += "StartupWMClass=" + string_value(desktop.startup_wm_class) + "\n";
  if (desktop.autostart) entry += "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

bool desktop_entry_present(const std::string& folder, const std::string& file_name) {
  struct stat info {};
  return ::lstat((folder + "/" + file_name).c_str(), &info) == 0;
}

Result<void> remove_desktop_entry(const std::string& folder, const std::string& file_name) {
  const std::string path = folder + "/" + file_name;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(error_text("cannot remove", path));
  return {};
}

}  // namespace tessivo::shell
