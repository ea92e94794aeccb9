#include "src/launch_request.h"

#include <cstdio>

namespace tessivo {

namespace {

// The argument as a line can show it: bytes that could drive a terminal are
// written as \xNN, and a long one is cut.
std::string quoted(std::string_view argument) {
  constexpr std::size_t kShown = 200;
  std::string out = "\"";
  for (std::size_t i = 0; i < argument.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(argument[i]);
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (argument.size() > kShown) out += "…";
  return out + "\"";
}

std::string ignored(std::string_view argument, std::string_view why) {
  return "tessivo: ignored argument " + quoted(argument) + ": " + std::string(why);
}

}  // namespace

std::optional<std::string> service_address_of_own_link(const url::Url& link, const NavigationPolicy& policy,
                                                       const url::Url& service_origin) {
  if (link.scheme() != kOwnScheme) return std::nullopt;
  // A name, a password or a port would be dropped without a word.
  if (!link.username().empty() || !link.password().empty() || link.port()) return std::nullopt;
  // tessivo://factures/2026 holds "factures" as its host: it is the path's
  // first segment here.
  std::string path(link.host().value_or(""));
  path += link.path();
  const auto first = path.find_first_not_of("/\\");
  path = "/" + (first == std::string::npos ? std::string() : path.substr(first));
  if (auto query = link.query()) path += "?" + std::string(*query);
  if (auto fragment = link.fragment()) path += "#" + std::string(*fragment);
  auto address = url::Url::parse(service_origin.origin() + path);
  // Whatever the parser made of the bytes (tabs it drops, backslashes it
  // reads as slashes), the result must still be the service's own page.
  if (!address || address->scheme() != "https" ||
      policy.decide(*address) != shell::NavigationVerdict::Allow ||
      address->origin() != service_origin.origin())
    return std::nullopt;
  return address->href();
}

LaunchRequest read_launch(const std::vector<std::string>& arguments, const NavigationPolicy& policy,
                          const url::Url& service_origin) {
  LaunchRequest request;
  for (const auto& argument : arguments) {
    if (argument == kHiddenOption) {
      request.hidden = true;
      continue;
    }
    auto address = url::Url::parse(argument);
    if (!address) {
      request.ignored.push_back(ignored(argument, "not an address"));
      continue;
    }
    std::optional<std::string> open;
    if (address->scheme() == kOwnScheme) {
      open = service_address_of_own_link(*address, policy, service_origin);
      if (!open) {
        request.ignored.push_back(ignored(argument, "not a page of the service"));
        continue;
      }
    } else {
      switch (policy.decide(*address)) {
        case shell::NavigationVerdict::Allow: open = address->href(); break;
        case shell::NavigationVerdict::Upgrade: open = shell::secure_form(*address); break;
        case shell::NavigationVerdict::HandOff:
          if (request.hand_off.size() >= kMaxHandOffs)
            request.ignored.push_back(ignored(argument, "too many addresses in one launch"));
          else
            request.hand_off.push_back(address->href());
          continue;
        case shell::NavigationVerdict::Refuse:
          request.ignored.push_back(ignored(argument, "not an address Tessivo opens"));
          continue;
      }
    }
    // The window shows one page: the first address of the service.
    if (request.open)
      request.ignored.push_back(ignored(argument, "the window already opens another address"));
    else
      request.open = std::move(open);
  }
  return request;
}

}  // namespace tessivo
