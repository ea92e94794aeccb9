// Grants of commands to pages, as a program writes them, and their
// resolution into the table the bridge checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/access.h"
#include "shell/result.h"

namespace tessivo::shell {

// A facility's named set of permissions, each "allow-<command>" with '_'
// in the command written as '-'.
struct PermissionSet {
  std::string facility;  // "notification"
  std::string name;      // "default"
  std::vector<std::string> permissions;
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  bool local = false;                 // pages of the shell's own scheme
  std::vector<std::string> remote;    // URL patterns, in order
  std::vector<std::string> permissions;  // "<facility>:<set>"
};

// "allow-is-permission-granted" of "notification" -> "plugin:notification|is_permission_granted".
Result<std::string> command_key(std::string_view facility, std::string_view permission);

// Every granted command gets one row per execution context of each
// capability that grants it: local first, then the remote patterns in
// order. Patterns are compiled once and shared by the rows that hold them.
Result<CommandAccessTable> resolve(const std::vector<Capability>& capabilities,
                                   const std::vector<PermissionSet>& sets);

}  // namespace tessivo::shell
