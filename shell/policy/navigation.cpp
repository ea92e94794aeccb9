/*
 * Decides what becomes of a navigation and limits how often a page may trigger things outside its
 * window. route_navigation() keeps no state: it turns a verdict and the engine's context into one
 * action. The budget and the two lists of recent addresses do keep state, and they take the
 * current time from their caller, which must not pass times that go backwards.
 */
#include "shell/policy/navigation.h"

#include <algorithm>

#include "shell/url/url.h"

namespace tessivo::shell {

NavigationAction route_navigation(NavigationVerdict verdict, const NavigationContext& context, bool downloadable) {
  // Checked before the verdict, so a new window that gets past here has a user gesture behind it;
  // the cases below rely on that.
  if (context.new_window && !context.user_gesture) return NavigationAction::Ignore;
  switch (verdict) {
    case NavigationVerdict::Allow:
      return NavigationAction::Load;
    case NavigationVerdict::Refuse:
      return downloadable && !context.new_window ? NavigationAction::LoadOnlyAsDownload : NavigationAction::Ignore;
    case NavigationVerdict::Upgrade:
      // A new window the user asked for is this window's main frame: the
      // shell loads the secure form there itself.
      if (context.new_window) return NavigationAction::Ignore;
      return NavigationAction::BlockAndReportIfMainFrame;
    case NavigationVerdict::HandOff:
      if (context.user_gesture) return NavigationAction::HandOff;
      return NavigationAction::BlockAndReportIfMainFrame;
  }
  return NavigationAction::Ignore;
}

bool downloadable_without_showing(const url::Url& address, const ServiceOrigins& service) {
  return address.scheme() == "data" || (address.scheme() == "blob" && service.contains(address));
}

bool leaves_for_desktop(const url::Url& address) {
  const auto scheme = address.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

std::string secure_form(const url::Url& address) {
  std::string out = "https://";
  // A password without a user name still needs its colon, as in ":pw@".
  if (!address.username().empty() || !address.password().empty()) {
    out += address.username();
    if (!address.password().empty()) (out += ':') += address.password();
    out += '@';
  }
  out += address.host().value_or("");
  out += address.path();
  if (auto query = address.query()) (out += '?') += *query;
  if (auto fragment = address.fragment()) (out += '#') += *fragment;
  return out;
}

bool ActionBudget::asked(std::uint64_t user_action, Clock::time_point now) {
  if (last_action_ == user_action) return false;
  if (last_asked_ && now - *last_asked_ < kSpacing) return false;
  // Set only on success: action 8, refused 300 ms after action 7 passed, can still pass at 600 ms.
  last_action_ = user_action;
  last_asked_ = now;
  return true;
}

bool TokenBucket::take(Clock::time_point now) {
  if (last_refill_) {
    const std::chrono::duration<double> since = now - *last_refill_;
    tokens_ = std::min<double>(burst_, tokens_ + since / refill_);
  }
  // Moves on a refusal too, and no time is lost, since fractions stay in tokens_: emptied at 0 s
  // with a 10 s refill, the bucket holds 0.4 at 4 s and refuses, then 1.1 at 11 s and allows.
  last_refill_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

bool ActionBudget::unasked(Clock::time_point now) { return unasked_.take(now); }

void RecentNavigations::add(std::string address, const NavigationContext& context, Clock::time_point now) {
  if (entries_.size() == kKept) entries_.erase(entries_.begin());
  entries_.push_back({std::move(address), context, now});
}

std::optional<NavigationContext> RecentNavigations::find(std::string_view address, Clock::time_point now) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->address == address && now - it->at <= kKeptFor) return it->context;
  return std::nullopt;
}

void RecentHandOffs::handed(std::string address, Clock::time_point now) {
  if (entries_.size() == kKept) entries_.erase(entries_.begin());
  entries_.emplace_back(std::move(address), now);
}

bool RecentHandOffs::came_back(std::string_view address, Clock::time_point now) {
  // Expired entries go first, so the search below needs no check of age.
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second > kKeptFor; });
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == address; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

}  // namespace tessivo::shell
