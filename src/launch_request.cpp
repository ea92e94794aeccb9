#include "src/launch_request.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "shell/instance/utf8.h"
#include "src/profile_store.h"

namespace tessivo {

namespace {

// Shown as it is: a character a terminal prints, that neither moves the
// cursor, nor turns the text's direction, nor hides itself.
bool shown_as_is(char32_t code) {
  if (code < 0x80) return code >= 0x20 && code < 0x7F && code != '"' && code != '\\';
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string printable_argument(std::string_view argument) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < argument.size()) {
    char32_t code = 0;
    const std::size_t length = shell::instance::utf8_sequence_at(argument, i, code);
    // Cut whole characters only: a half one would be a byte to escape.
    if (i + std::max<std::size_t>(length, 1) > kShownArgumentBytes) break;
    if (length > 0 && shown_as_is(code)) {
      out.append(argument.substr(i, length));
      i += length;
      continue;
    }
    // Every byte of a character not shown, or a byte that starts none.
    for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(argument[i + k]));
      out += escaped;
    }
    i += std::max<std::size_t>(length, 1);
  }
  if (i < argument.size()) out += "…";
  return out + "\"";
}

namespace {

std::string ignored(std::string_view argument, std::string_view why) {
  return "tessivo: ignored argument " + printable_argument(argument) + ": " + std::string(why);
}

}  // namespace

std::optional<url::Url> service_address_of_link(const url::Url& link, const NavigationPolicy& policy,
                                                const url::Url& service_origin) {
  if (link.scheme() != kLinkScheme) return std::nullopt;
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
  return std::move(*address);
}

LaunchRequest read_launch(const std::vector<std::string>& arguments, const NavigationPolicy& policy,
                          const url::Url& service_origin, LaunchOrigin origin) {
  LaunchRequest request;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kHiddenOption) {
      request.hidden = true;
      continue;
    }
    // The profile was the launcher's to choose.
    if (argument == profiles::kProfileOption) {
      ++i;
      continue;
    }
    if (argument.starts_with(std::string(profiles::kProfileOption) + "=") || argument == profiles::kListOption) continue;
    auto address = url::Url::parse(argument);
    if (!address) {
      request.ignored.push_back(ignored(argument, "not an address"));
      continue;
    }
    std::optional<url::Url> open;
    if (address->scheme() == kLinkScheme) {
      open = service_address_of_link(*address, policy, service_origin);
      if (!open) {
        request.ignored.push_back(ignored(argument, "not a page of the service"));
        continue;
      }
    } else {
      switch (policy.decide(*address)) {
        case shell::NavigationVerdict::Allow: open = std::move(*address); break;
        case shell::NavigationVerdict::Upgrade: open = url::Url::parse(shell::secure_form(*address)).value(); break;
        case shell::NavigationVerdict::HandOff:
          request.hands_on = true;
          if (origin.handed_off || (origin.came_back && origin.came_back(address->href())))
            request.ignored.push_back(ignored(argument, "handed on by Tessivo itself, not handed on again"));
          else if (request.hand_off.size() >= kMaxHandOffs)
            request.ignored.push_back(ignored(argument, "too many addresses in one launch"));
          else
            request.hand_off.push_back(std::move(*address));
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

void LaunchBudget::spend(LaunchRequest& request, Clock::time_point now) {
  const auto refused = [&](const url::Url& address) {
    request.ignored.push_back(ignored(address.href(), "too many addresses from launches; try again in a moment"));
  };
  if (request.open && !tokens_.take(now)) {
    refused(*request.open);
    request.open.reset();
  }
  std::erase_if(request.hand_off, [&](const url::Url& address) {
    if (tokens_.take(now)) return false;
    refused(address);
    return true;
  });
}

SecondLaunchSteps second_launch_steps(const LaunchRequest& request, bool has_activation_token) {
  SecondLaunchSteps steps;
  steps.load = request.open.has_value();
  steps.bring_forward = request.open || (!request.hands_on && !request.hidden);
  steps.ask_attention = steps.bring_forward && !has_activation_token;
  return steps;
}

}  // namespace tessivo
