/*
 * Turns capabilities, which name permission sets, into the rows the access check reads. For each
 * capability resolve() first builds the contexts and globs, then finds each named set and adds
 * rows under the key that command_key() makes of each permission. The first fault ends the work
 * with an error, so a caller never gets a partly filled table.
 */
#include "shell/bridge/capability.h"

#include <algorithm>

namespace tessivo::shell {

Result<std::string> command_key(std::string_view facility, std::string_view permission) {
  constexpr std::string_view prefix = "allow-";
  // A bare "allow-" is refused too, as it would give a key with an empty command.
  if (!permission.starts_with(prefix) || permission.size() == prefix.size())
    return fail("permission \"" + std::string(permission) + "\" does not name a command");
  std::string command(permission.substr(prefix.size()));
  // Only the command is rewritten; a '-' in the facility's name stays in the key.
  std::replace(command.begin(), command.end(), '-', '_');
  return "plugin:" + std::string(facility) + "|" + command;
}

Result<CommandAccessTable> resolve(const std::vector<Capability>& capabilities,
                                   const std::vector<PermissionSet>& sets) {
  CommandAccessTable table;
  for (const auto& capability : capabilities) {
    std::vector<ExecutionContext> contexts;
    if (capability.local) contexts.push_back(ExecutionContext::local());
    for (const auto& text : capability.remote) {
      auto pattern = url::UrlPattern::compile(text);
      if (!pattern)
        return fail("capability \"" + capability.identifier + "\": pattern \"" + text + "\": " + pattern.error().reason);
      contexts.push_back(ExecutionContext::remote(std::make_shared<const url::UrlPattern>(std::move(*pattern))));
    }
    std::vector<url::Glob> windows(capability.windows.begin(), capability.windows.end());
    std::vector<url::Glob> webviews(capability.webviews.begin(), capability.webviews.end());

    for (const auto& reference : capability.permissions) {
      auto colon = reference.find(':');
      std::string_view facility = std::string_view(reference).substr(0, colon);
      // Without a colon the whole reference is the facility: "notification" means the same as
      // "notification:default". Only the first colon splits.
      std::string_view name = colon == std::string::npos ? "default" : std::string_view(reference).substr(colon + 1);
      auto set = std::find_if(sets.begin(), sets.end(),
                              [&](const PermissionSet& s) { return s.facility == facility && s.name == name; });
      if (set == sets.end())
        return fail("capability \"" + capability.identifier + "\": unknown permission set \"" + reference + "\"");
      for (const auto& permission : set->permissions) {
        auto key = command_key(set->facility, permission);
        if (!key) return Unexpected(key.error());
        auto& rows = table.allowed[*key];
        // Rows are appended, so capabilities that grant the same command add up. One that is local
        // and has two remote patterns gives three rows per command; one with no context leaves the
        // key without rows of its own, which grants nothing.
        for (const auto& context : contexts) rows.push_back({context, windows, webviews, std::nullopt});
      }
    }
  }
  return table;
}

}  // namespace tessivo::shell
