// The running application: what app.cpp assembles and the window sessions
// share. Private to the shell's core (app.cpp and window_session.cpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/bridge/bridge.h"
#include "shell/page_requests.h"
#include "shell/service_origins.h"
#include "shell/window_session.h"

namespace tessivo::shell::detail {

struct AppState : std::enable_shared_from_this<AppState> {
  AppConfig config;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::unique_ptr<Platform> platform;
  SetupHook setup;
  std::unique_ptr<Bridge> bridge;
  ServiceOrigins service;
  // What the user answered to pages' requests, for this run.
  std::optional<PermissionMemory> permissions;
  bool watching_network = false;
  // Each open window's session, by label. Last: sessions go before what
  // they use.
  std::map<std::string, std::shared_ptr<WindowSession>, std::less<>> windows;

  Facility* facility(std::string_view name);
  WindowSession* session(std::string_view label);
  // What the window's hook, then every facility, says of `address`.
  NavigationVerdict verdict(const NavigationHook& hook, const url::Url& address);
  // Through the opener facility, which takes only the schemes it knows;
  // without it nothing leaves.
  void hand_off(const url::Url& address);
  // From the first time a window waits for the network: every window
  // hears when it comes or goes.
  void watch_network();
  void window_destroyed(const std::string& label);
};

}  // namespace tessivo::shell::detail
