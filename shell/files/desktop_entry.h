// Desktop entries the program writes for itself: the entry that starts it
// with the user's session (in the autostart folder), and a profile's own
// entry (in the applications folder), which names it to docks and menus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace tessivo::shell {

// `argument` as one argument of a desktop entry's Exec key, quoted whole,
// with the escapes of both the key's quoting and the file's string values;
// '%' doubled, so that no field code comes out of a path.
std::string exec_argument(std::string_view argument);

struct DesktopEntry {
  std::string name;  // as menus and docks show it
  std::string icon;  // a theme icon's name
  std::string program;  // an absolute path
  std::vector<std::string> arguments;
  // The window class (X11) or application id (Wayland) of the program's
  // windows, when it is not the entry's own name.
  std::string startup_wm_class;
  // An entry of the autostart folder.
  bool autostart = false;
};

// The entry's text, or why none can start `entry.program` as written: a
// path that is not absolute, that holds control characters or bytes that
// are not UTF-8, or a '%' (escaped as Desktop Entry files want it, GLib 2.74
// still refuses the entry), or the path of a program that was replaced
// while it ran (the kernel's " (deleted)" after an upgrade), which runs
// nothing. The same holds for the arguments. The name is escaped as the
// file's strings are: no text in it starts a line of its own.
Result<std::string> desktop_entry_text(const DesktopEntry& entry);

// `folder`/`file_name` holds an entry (a link there counts as one: the user
// made it).
bool desktop_entry_present(const std::string& folder, const std::string& file_name);

// (An entry is written with write_local_file().)

// No entry afterwards; none before is no fault.
Result<void> remove_desktop_entry(const std::string& folder, const std::string& file_name);

}  // namespace tessivo::shell
