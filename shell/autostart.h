// Starting with the session: an XDG Autostart entry in the user's
// autostart folder that runs the program with its window hidden.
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

// The entry that starts `program` (an absolute path) with `arguments`. It
// fails, saying why, for a program no entry can start as written: a path
// that is not absolute, that holds control characters or bytes that are
// not UTF-8, or a '%' (escaped as the specification says, GLib 2.74 still
// refuses the entry), or the path of a program that was replaced while it
// ran (the kernel's " (deleted)" after an upgrade), which runs nothing.
// The same holds for the arguments.
Result<std::string> autostart_entry(std::string_view name, std::string_view icon, std::string_view program,
                                    const std::vector<std::string>& arguments);

// `folder`/`file_name` holds an entry (a link there counts as one: the user
// made it).
bool autostart_enabled(const std::string& folder, const std::string& file_name);

// Writes the entry whole or not at all (a temporary file renamed over the
// name), making `folder` when missing; a link at the name is replaced, never
// followed.
Result<void> write_autostart(const std::string& folder, const std::string& file_name, std::string_view contents);

// No entry afterwards; none before is no fault.
Result<void> remove_autostart(const std::string& folder, const std::string& file_name);

}  // namespace tessivo::shell
