/*
 * Turns a path into a page response: the asset table resolves it first, so headers are built just
 * for a page that exists, the policy ahead of the extra ones.
 */
#include "shell/core/own_scheme.h"

namespace tessivo::shell {

std::optional<OwnPageResponse> serve_own_page(const AppConfig& config, std::string_view path) {
  auto page = config.assets.resolve(path);
  if (!page) return std::nullopt;
  OwnPageResponse response;
  response.content_type = "text/html";
  if (const auto& policy = config.security.content_security_policy)
    response.headers.emplace_back("Content-Security-Policy", *policy);
  for (const auto& header : config.security.extra_response_headers) response.headers.push_back(header);
  response.body = std::move(*page);
  return response;
}

}  // namespace tessivo::shell
