#include "shell/policy/offline_fallback.h"

#include <algorithm>

namespace tessivo::shell {

bool is_network_failure(LoadError error) {
  switch (error) {
    case LoadError::NameResolution:
    case LoadError::ConnectionRefused:
    case LoadError::TimedOut:
    case LoadError::Tls:
    case LoadError::Transport:
    case LoadError::OtherNetwork:
      return true;
    case LoadError::Cancelled:
    case LoadError::Policy:
    case LoadError::Other:
      return false;
  }
  return false;
}

OfflineFallback::Action OfflineFallback::show_offline(std::string_view address) {
  retrying_ = false;
  unreachable_ = address;
  const Delay delay = next_retry_;
  next_retry_ = std::min(next_retry_ * 2, kLastRetry);
  return {Action::Kind::ShowOffline, unreachable_, delay};
}

OfflineFallback::Action OfflineFallback::retry() {
  retrying_ = true;
  return {Action::Kind::Reload, {}, {}};
}

OfflineFallback::Action OfflineFallback::load_failed(std::string_view address, LoadError error) {
  // Only web addresses: the engine's own answer for anything else (an
  // address it cannot load) is the right one.
  const bool web = address.starts_with("https://") || address.starts_with("http://");
  if (!offline_page_ || !web || !is_network_failure(error)) return {};
  return show_offline(address);
}

OfflineFallback::Action OfflineFallback::committed() {
  // The offline page's own commit comes before any retry and changes
  // nothing; a commit after a retry is the service answering again.
  if (retrying_) {
    retrying_ = false;
    unreachable_.clear();
    next_retry_ = kFirstRetry;
  }
  return {};
}

OfflineFallback::Action OfflineFallback::network_changed(bool available) {
  if (!available || unreachable_.empty() || retrying_) return {};
  return retry();
}

OfflineFallback::Action OfflineFallback::retry_due() {
  if (unreachable_.empty()) return {};
  return retry();
}

OfflineFallback::Action OfflineFallback::web_process_died(std::string_view address, Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kCrashWindow) reloads_.pop_front();
  if (reloads_.size() < static_cast<std::size_t>(kMaxReloads)) {
    reloads_.push_back(now);
    return {Action::Kind::Reload, {}, {}};
  }
  if (!offline_page_ || address.empty()) return {};
  return show_offline(address);
}

}  // namespace tessivo::shell
