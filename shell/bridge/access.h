// Which page may call which command: the permission model's resolved table
// and the check the bridge runs before anything else on every call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/url/glob.h"
#include "shell/url/url.h"
#include "shell/url/url_pattern.h"

namespace tessivo::shell {

// Where a page comes from: the shell's own page scheme ("local"), or a
// remote address that must match the row's pattern.
struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::shared_ptr<const url::UrlPattern> pattern;  // Remote only
  std::string pattern_text;                        // Remote only

  static ExecutionContext local() { return {}; }
  static ExecutionContext remote(std::shared_ptr<const url::UrlPattern> pattern);
};

struct AccessRow {
  ExecutionContext context;
  std::vector<url::Glob> windows;
  std::vector<url::Glob> webviews;
  std::optional<std::uint64_t> scope;
};

struct CommandAccessTable {
  // Sorted by command key.
  std::map<std::string, std::vector<AccessRow>, std::less<>> allowed;
  std::map<std::string, std::vector<AccessRow>, std::less<>> denied;
};

// Who is calling, as the engine knows it. `address` is the calling
// document's own address; `local` says it was served by the shell's own
// page scheme.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;
  const url::Url* address = nullptr;
};

bool is_allowed(const CommandAccessTable& table, std::string_view key, const Caller& caller);

// The text a refused page receives.
std::string refusal_text(std::string_view key);

}  // namespace tessivo::shell
