// Delays between attempts to reach a service that did not answer: 2 s,
// doubling, never more than a minute, until an attempt succeeds.
#pragma once

#include <algorithm>
#include <chrono>

namespace tessivo::shell {

class RetryBackoff {
 public:
  using Delay = std::chrono::milliseconds;
  static constexpr Delay kFirst{2000};
  static constexpr Delay kLast{60000};

  // The delay before the next attempt; each call doubles the one after.
  Delay next() {
    Delay delay = next_;
    next_ = std::min(next_ * 2, kLast);
    return delay;
  }
  void reset() { next_ = kFirst; }

 private:
  Delay next_ = kFirst;
};

}  // namespace tessivo::shell
