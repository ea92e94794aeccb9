// Answers of the shell's own page scheme (tessivo://localhost/<path>).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/app_config.h"

namespace tessivo::shell {

struct OwnPageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The built-in page for `path` (see PageAssetTable::resolve), as "text/html"
// with the headers the page security settings ask for: a policy header only
// when a policy is set, plus any extra headers. nullopt when no page fits.
std::optional<OwnPageResponse> serve_own_page(const AppConfig& config, std::string_view path);

}  // namespace tessivo::shell
