// The shell's own page scripts, built into the program from the .js files
// beside this header.
#pragma once

#include <string_view>

namespace tessivo::shell::scripts {

// The bridge's end in its isolated world (top-level page only).
extern const std::string_view kBridge;
// window.__TESSIVO_INTERNALS__: invoke and callback channels.
extern const std::string_view kInternals;
// window.__TESSIVO__, the global API object, without facility members.
extern const std::string_view kCoreApi;
// Its "opener" member.
extern const std::string_view kOpenerApi;
// navigator.setAppBadge and clearAppBadge, through the badge facility.
extern const std::string_view kBadgeApi;
// IdleDetector, through the idle facility.
extern const std::string_view kIdleApi;

}  // namespace tessivo::shell::scripts
