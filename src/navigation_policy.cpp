#include "src/navigation_policy.h"

namespace tessivo {

shell::NavigationVerdict NavigationPolicy::decide(const url::Url& address) const {
  const auto host = address.host();
  const auto scheme = address.scheme();
  // Byte for byte: the parser has already put the host in lower case and,
  // for web addresses, in its ASCII form. Only the web's two schemes reach
  // the service: a file, a socket or any other scheme that happens to name
  // its host is not the service.
  // The path as the service will receive it: the network stack decodes
  // "%63onnect" into "connect" after this decision.
  if (host && *host == service_host_ && (scheme == "https" || scheme == "http") &&
      !url::path_as_requested(address.path()).starts_with(kGoogleConnectPath)) {
    // The window has no address bar to show that a page came over plain
    // http, where anyone on the network could have written it.
    if (scheme == "http") return shell::NavigationVerdict::Upgrade;
    return shell::NavigationVerdict::Allow;
  }
  if (shell::leaves_for_desktop(address)) return shell::NavigationVerdict::HandOff;
  return shell::NavigationVerdict::Refuse;
}

}  // namespace tessivo
