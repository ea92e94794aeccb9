/*
 * Reduces the given addresses to serialised origins once, at construction, then answers by exact
 * text comparison.
 */
#include "shell/policy/service_origins.h"

#include <algorithm>

#include "shell/url/url.h"

namespace tessivo::shell {

ServiceOrigins::ServiceOrigins(const std::vector<std::string>& addresses) {
  for (const auto& address : addresses)
    if (auto parsed = url::Url::parse(address); parsed && parsed->origin() != "null")
      origins_.push_back(parsed->origin());
}

bool ServiceOrigins::contains(std::string_view origin) const {
  // Opaque origins all serialise as "null", so equal text would not mean the same origin.
  return origin != "null" && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool ServiceOrigins::contains(const url::Url& address) const { return contains(address.origin()); }

}  // namespace tessivo::shell
