// The service's own origins: the pages that count as the service's, for
// what only they may do (ask the user for a device, download unasked, set
// the dock's count, keep a file they made for a download).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

class ServiceOrigins {
 public:
  ServiceOrigins() = default;
  // The origins of these addresses (the deployment's service addresses);
  // one that does not parse counts for nothing.
  explicit ServiceOrigins(const std::vector<std::string>& addresses);

  // `origin` serialised, as Url::origin() gives it.
  bool contains(std::string_view origin) const;
  // The address's origin: a blob: address's is its creator's; a data:
  // address has none (its origin is opaque).
  bool contains(const url::Url& address) const;
  const std::vector<std::string>& all() const { return origins_; }

 private:
  std::vector<std::string> origins_;
};

}  // namespace tessivo::shell
