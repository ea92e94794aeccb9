// The edge between GLib's C callbacks and our C++: an exception (an
// allocation that failed on what a page sent, most likely) must not unwind
// through GLib's frames, which would end the process. What throws is
// dropped there, and the callback answers as if nothing had happened.
#pragma once

#include <utility>

namespace tessivo::glib {

template <class Result, class Body>
Result guarded(Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

template <class Body>
void guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace tessivo::glib
