// What a program built on the shell hands it: one read-only record fixed at
// build time. The shell reads every field of it; nothing changes it after
// start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/policy/assets.h"
#include "shell/bridge/access.h"
#include "shell/policy/semver.h"

namespace tessivo::shell {

struct AppIdentity {
  std::string product_name;  // the application's name as the desktop shows it
  std::string version;
  // Reverse-domain, lower case: the application id. It names the desktop
  // entry, the windows' class, the single-instance channel and the tray's
  // item.
  std::string identifier;
  std::string icon;  // the theme icon's name
  // Absolute: where the engine keeps its data (the session, storage) and
  // its cache, and where the program keeps what it remembers between runs.
  // Made private when first used.
  std::string data_folder;
  std::string cache_folder;
  std::string state_folder;
};

// What the menu and the about box tell of the program.
struct PackageMetadata {
  std::string display_name;
  SemVer version;
};

// Raw pixels, four bytes a pixel (red, green, blue, alpha), rows from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

// A window the configuration opens by itself when the loop starts.
struct WindowDeclaration {
  std::string label;
  std::string url;
};

struct AppSettings {
  std::vector<WindowDeclaration> windows;
  // The global API scripts below go into every page.
  bool inject_global_api = false;
};

// Deployment settings. The test certificate exists only in test builds; a
// release build cannot be told to trust anything extra.
struct DeploymentSettings {
  std::string service_origin;
  std::string secondary_service_origin;
  std::optional<std::string> test_tls_certificate_pem;
};

// What the shell adds to the pages of its own scheme. Nothing is added
// unless a program sets it.
struct PageSecuritySettings {
  std::optional<std::string> content_security_policy;
  std::vector<std::pair<std::string, std::string>> extra_response_headers;
};

struct AppConfig {
  AppIdentity identity;
  PackageMetadata package;
  // The default icon of every window.
  RgbaImage window_icon;
  // The program's icon as a PNG file's bytes (256 pixels a side), for what
  // finds it by file rather than in the icon theme.
  std::string_view app_icon_png;
  AppSettings app;
  DeploymentSettings deployment;
  PageSecuritySettings security;
  // Run in every top-level page, in order, before its own scripts, when
  // app.inject_global_api is on.
  std::vector<std::string_view> global_api_scripts;
  // The resolved grants; the bridge refuses every call it does not list.
  std::shared_ptr<const CommandAccessTable> access;
  // The pages of the shell's own scheme.
  PageAssetTable assets;
};

}  // namespace tessivo::shell
