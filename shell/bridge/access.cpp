/*
 * Decides whether a caller may run a command, by looking its key up in the table's rows.
 * is_allowed() asks the denied rows first and the allowed rows second, and row_matches() compares
 * one row with the caller's origin and labels.
 */
#include "shell/bridge/access.h"

namespace tessivo::shell {
namespace {

// The origin must fit first: a local row takes local callers only, a remote row only a caller with
// a matching address. After that one glob is enough, on either label; a row without globs matches
// nobody.
bool row_matches(const AccessRow& row, const Caller& caller) {
  if (row.context.kind == ExecutionContext::Kind::Local) {
    if (!caller.local) return false;
  } else {
    if (caller.local || caller.address == nullptr || !row.context.pattern->matches(*caller.address)) return false;
  }
  for (const auto& glob : row.webviews)
    if (glob.matches(caller.webview_label)) return true;
  for (const auto& glob : row.windows)
    if (glob.matches(caller.window_label)) return true;
  return false;
}

bool any_row_matches(const std::map<std::string, std::vector<AccessRow>, std::less<>>& map, std::string_view key,
                     const Caller& caller) {
  auto it = map.find(key);
  if (it == map.end()) return false;
  for (const auto& row : it->second)
    if (row_matches(row, caller)) return true;
  return false;
}

}  // namespace

ExecutionContext ExecutionContext::remote(std::shared_ptr<const url::UrlPattern> pattern) {
  ExecutionContext context;
  context.kind = Kind::Remote;
  // The text is copied out before the move, which leaves `pattern` null.
  context.pattern_text = pattern->text();
  context.pattern = std::move(pattern);
  return context;
}

// A denying row wins over any number of allowing ones, and a key found in neither map is refused.
bool is_allowed(const CommandAccessTable& table, std::string_view key, const Caller& caller) {
  if (any_row_matches(table.denied, key, caller)) return false;
  return any_row_matches(table.allowed, key, caller);
}

std::string refusal_text(std::string_view key) {
  std::string text = "Command ";
  text.append(key).append(" not allowed by ACL");
  return text;
}

}  // namespace tessivo::shell
