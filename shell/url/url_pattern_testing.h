// For tests only: a switch between the URL pattern matcher's two engines,
// so that the conformance data can be run through both. Internal to the
// address library and its tests.
#pragma once

#include <cstddef>

namespace tessivo::url::detail {

// Matching uses backtracking while instructions x (input length + 1) is at
// most `bits`, and the lock-step engine beyond. The default is 2^24; 0
// sends every match to the lock-step engine. Not for use while other
// threads match.
void set_lockstep_threshold_for_testing(std::size_t bits);

}  // namespace tessivo::url::detail
