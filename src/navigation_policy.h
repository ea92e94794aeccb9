// Which addresses stay in the window: the service's own host. Everything
// else leaves, to the user's default applications, or goes nowhere.
#pragma once

#include <string>
#include <string_view>

#include "shell/policy/navigation.h"
#include "shell/url/url.h"

namespace tessivo {

class NavigationPolicy {
 public:
  // A path on the service's host that begins with these bytes, as the
  // service receives it (url::path_as_requested), leaves the window: the
  // sign-in with Google runs in the user's browser.
  static constexpr std::string_view kGoogleConnectPath = "/api/google/connect";

  explicit NavigationPolicy(std::string service_host) : service_host_(std::move(service_host)) {}

  // Web addresses of the service's host stay (whatever the port; plain
  // http is loaded as https), except the Google connection path; "http",
  // "https", "mailto" and "tel" addresses are handed over; any other
  // address is refused, whatever host it names.
  shell::NavigationVerdict decide(const url::Url& address) const;
  shell::NavigationVerdict operator()(const url::Url& address) const { return decide(address); }

  const std::string& service_host() const { return service_host_; }

 private:
  std::string service_host_;
};

}  // namespace tessivo
