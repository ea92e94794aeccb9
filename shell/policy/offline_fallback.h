// What a window does when its page cannot be shown: the service does not
// answer, or the web process that shows it keeps dying. The built-in offline
// page stands in for the address, and the window tries again by itself,
// sooner when the network comes back, until a page of the service commits.
//
// Pure: the platform reports what happened and carries out the answer.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace tessivo::shell {

// Why a main-frame load failed, as far as the shell cares to know.
enum class LoadError {
  NameResolution,     // the host's name did not resolve
  ConnectionRefused,  // nothing listens at the address
  TimedOut,
  Tls,                // the TLS handshake or the certificate failed
  Transport,          // the engine's own network failure (reset, closed, unreachable…)
  OtherNetwork,       // any other input/output failure on the way
  Cancelled,          // a newer navigation or the user stopped it
  Policy,             // the navigation was refused (by the shell or the engine)
  Other,              // an address the engine cannot load at all, and the rest
};

// True for the failures of the network, which the offline page answers;
// false for a navigation that was cancelled or refused, which leaves the
// page as it was. An HTTP error status is not a failure at all: the
// service's own error page loads.
bool is_network_failure(LoadError error);

class OfflineFallback {
 public:
  using Clock = std::chrono::steady_clock;
  using Delay = std::chrono::milliseconds;

  // Attempts to reach a service that did not answer: 2 s, doubling, never
  // more than a minute apart.
  static constexpr Delay kFirstRetry{2000};
  static constexpr Delay kLastRetry{60000};
  // A dead web process is replaced by a reload at most three times in any
  // sixty seconds; past that, the page is taken to kill it and the offline
  // page stands in, retried like an address that does not answer.
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kCrashWindow{60};

  struct Action {
    enum class Kind {
      Nothing,
      // Show the offline page in place of `address` (without a history
      // entry of its own), drop any retry that was due and try again after
      // `retry_in`.
      ShowOffline,
      // Load the page again; any retry that was due goes.
      Reload,
    };
    Kind kind = Kind::Nothing;
    std::string address;
    Delay retry_in{0};

    friend bool operator==(const Action&, const Action&) = default;
  };

  // `offline_page` false: failures are left to the engine, and a dying web
  // process is only reloaded.
  explicit OfflineFallback(bool offline_page = true) : offline_page_(offline_page) {}

  // The main frame's load of `address` failed.
  Action load_failed(std::string_view address, LoadError error);
  // A page was committed in the window.
  Action committed();
  // The network became reachable (or not).
  Action network_changed(bool available);
  // The time given by the last ShowOffline has come.
  Action retry_due();
  // The web process died, not at the shell's request, while showing `address`.
  Action web_process_died(std::string_view address, Clock::time_point now);

  // The address the offline page stands in for, if it does.
  const std::string& unreachable() const { return unreachable_; }

 private:
  Action show_offline(std::string_view address);
  Action retry();

  bool offline_page_;
  std::string unreachable_;
  bool retrying_ = false;  // a reload of the unreachable address is under way
  Delay next_retry_ = kFirstRetry;
  std::deque<Clock::time_point> reloads_;  // after deaths, within the last kCrashWindow
};

}  // namespace tessivo::shell
