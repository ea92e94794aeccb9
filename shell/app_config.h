// What a program built on the shell hands it: one read-only record fixed at
// build time, plus the package record kept beside it. The shell reads it; it
// never changes after start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

struct AppConfig {
  AppIdentity identity;
  PackageMetadata package;
  BundleMetadata bundle;
  AppSettings app;
  DeploymentSettings deployment;
};

}  // namespace tessivo::shell
