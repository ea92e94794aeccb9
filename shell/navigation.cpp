/*
 * Maps a hook's verdict and the navigation's context to an action, builds the https form of an
 * address, and limits how often addresses leave the window.
 */
#include "shell/navigation.h"

#include <algorithm>

#include "shell/url/url.h"

namespace tessivo::shell {

NavigationAction route_navigation(NavigationVerdict verdict, const NavigationContext& context) {
  // Comes before the verdict, so even an allowed address does nothing when a script alone asks for
  // a window.
  if (context.new_window && !context.user_gesture) return NavigationAction::Ignore;
  switch (verdict) {
    case NavigationVerdict::Allow:
      return NavigationAction::Load;
    case NavigationVerdict::Refuse:
    case NavigationVerdict::Upgrade:  // the shell loads the secure form itself
      return NavigationAction::Ignore;
    case NavigationVerdict::HandOff:
      if (context.user_gesture) return NavigationAction::HandOff;
      return NavigationAction::BlockAndHandOffIfMainFrame;
  }
  return NavigationAction::Ignore;
}

std::string secure_form(const url::Url& address) {
  std::string out = "https://";
  if (!address.username().empty() || !address.password().empty()) {
    out += address.username();
    if (!address.password().empty()) (out += ':') += address.password();
    out += '@';
  }
  // The port is left out here, which makes the result use the https default.
  out += address.host().value_or("");
  out += address.path();
  if (auto query = address.query()) (out += '?') += *query;
  if (auto fragment = address.fragment()) (out += '#') += *fragment;
  return out;
}

bool HandOffBudget::asked(std::uint64_t user_action) {
  // Only the latest action is remembered: a second hand-off from the same click is refused, and
  // the next click is granted.
  if (last_action_ == user_action) return false;
  last_action_ = user_action;
  return true;
}

bool HandOffBudget::unasked(Clock::time_point now) {
  if (last_refill_) {
    const std::chrono::duration<double> since = now - *last_refill_;
    // Tokens grow with elapsed time up to the burst. After three grants in a row none are left; 5
    // seconds later there is 0.5, still refused, and after 5 more there is 1, which is granted.
    tokens_ = std::min<double>(kBurst, tokens_ + since / kRefill);
  }
  // Moved on even when the answer is no: the time up to now is already in tokens_ and must not
  // count twice.
  last_refill_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace tessivo::shell
