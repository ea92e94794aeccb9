#include "config/built_in.h"

#include <cstdlib>

#include "config/deployment.h"

namespace tessivo::config {
namespace {

#include "config/window_icon.inc"

shell::AppIdentity identity() {
  return {
      .product_name = "Tessivo",
      .version = "0.6.0",
      .identifier = "com.norvane.tessivo",
      .main_binary_name = std::nullopt,
  };
}

shell::PackageMetadata package(const shell::AppIdentity& id) {
  auto version = shell::SemVer::parse(id.version);
  // The version is a constant of this file; a typo must not reach a release.
  if (!version) std::abort();
  return {
      .display_name = id.product_name,
      .version = *version,
      .authors = {"Norvane"},
      .description = "Tessivo pour Windows",
      .package_name = "tessivo",
  };
}

shell::BundleMetadata bundle() {
  shell::BundleMetadata b;
  b.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  b.window_icon = {kWindowIcon_width, kWindowIcon_height, {kWindowIcon, sizeof kWindowIcon}};
  b.minimum_macos_version = "10.13";
  b.disk_image = {
      .window_width = 660,
      .window_height = 400,
      .app_position = {180, 170},
      .applications_link_position = {480, 170},
      .background = std::nullopt,
      .window_position = std::nullopt,
  };
  return b;
}

shell::AppSettings app_settings() {
  return {
      .windows = {},
      .frontend_directory = "../offline",
      .dev_server_url = std::nullopt,
      .inject_global_api = true,
      .macos_private_api = false,
      .tray_icon = false,
  };
}

shell::DeploymentSettings deployment_settings() {
  shell::DeploymentSettings d{
      .service_origin = deployment::kServiceOrigin,
      .secondary_service_origin = deployment::kSecondaryServiceOrigin,
      .test_tls_certificate_pem = std::nullopt,
  };
  if constexpr (sizeof deployment::kTestTlsCertificate > 1) d.test_tls_certificate_pem = deployment::kTestTlsCertificate;
  return d;
}

}  // namespace

shell::AppConfig built_in() {
  shell::AppConfig c;
  c.identity = identity();
  c.package = package(c.identity);
  c.bundle = bundle();
  c.app = app_settings();
  c.deployment = deployment_settings();
  return c;
}

}  // namespace tessivo::config
