// Starting with the session: an XDG Autostart entry in the user's
// autostart folder that runs the program with its window hidden.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tessivo::shell {

// `argument` as one argument of a desktop entry's Exec key, quoted whole,
// with the escapes of both the key's quoting and the file's string values;
// '%' doubled, so that no field code comes out of a path.
std::string exec_argument(std::string_view argument);

// The entry that starts `program` (an absolute path) with `option`; nullopt
// for a path that is not absolute or holds control bytes or invalid UTF-8,
// which no entry could carry as written.
std::optional<std::string> autostart_entry(std::string_view name, std::string_view icon, std::string_view program,
                                           std::string_view option);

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
