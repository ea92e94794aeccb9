// What a program built on the shell hands it: one read-only record fixed at
// build time, plus the package record kept beside it. The shell reads it; it
// never changes after start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/bridge/access.h"
#include "shell/semver.h"

namespace tessivo::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain, lower case; names the desktop entry and the data folders
  std::optional<std::string> main_binary_name;
};

struct PackageMetadata {
  std::string display_name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

// Raw pixels, four bytes a pixel (red, green, blue, alpha), rows from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

struct Point {
  int x = 0;
  int y = 0;
};

// The macOS disk image's window: kept with the rest so that packaging reads
// one source, although only a macOS build uses it.
struct DiskImageLayout {
  int window_width = 0;
  int window_height = 0;
  Point app_position;
  Point applications_link_position;
  std::optional<std::string> background;
  std::optional<Point> window_position;
};

struct BundleMetadata {
  std::vector<std::string> icon_files;  // relative to the configuration's folder
  RgbaImage window_icon;
  std::string minimum_macos_version;
  DiskImageLayout disk_image;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
};

// A window the configuration opens by itself when the loop starts.
struct WindowDeclaration {
  std::string label;
  std::string url;
};

struct AppSettings {
  std::vector<WindowDeclaration> windows;
  std::string frontend_directory;
  std::optional<std::string> dev_server_url;
  bool inject_global_api = false;
  bool macos_private_api = false;
  bool tray_icon = false;
};

// Deployment settings. The test certificate exists only in test builds; a
// release build cannot be told to trust anything extra.
struct DeploymentSettings {
  std::string service_origin;
  std::string secondary_service_origin;
  std::optional<std::string> test_tls_certificate_pem;
};

// What the shell adds to and enforces on the pages it shows. Every setting
// but the global script interfaces stays neutral unless a program sets it.
struct PageSecuritySettings {
  enum class BridgeForm { Plain, Isolated };
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::vector<std::string> script_and_style_hashes;  // for every page
  std::vector<std::pair<std::string, std::vector<std::string>>> hashes_by_page;
  bool keep_served_policies_unchanged = false;
  bool freeze_object_prototype = false;
  BridgeForm bridge_form = BridgeForm::Plain;
  bool local_file_scheme = false;
  std::vector<std::string> local_file_scope;
  std::vector<std::pair<std::string, std::string>> extra_response_headers;
};

struct AppConfig {
  AppIdentity identity;
  PackageMetadata package;
  BundleMetadata bundle;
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
