#include "config/built_in.h"

#include <cstdlib>

#include "config/deployment.h"
#include "config/identity.h"
#include "notifications/notification_facility.h"
#include "notifications/scripts.h"
#include "shell/bridge/capability.h"
#include "shell/fatal.h"
#include "shell/scripts/scripts.h"
#include "shell/url/url.h"

namespace tessivo::config {

extern const std::span<const shell::PageAsset> kPageAssets;

namespace {

#include "config/window_icon.inc"

shell::AppIdentity app_identity() {
  return {
      .product_name = identity::kProductName,
      .version = identity::kVersion,
      .identifier = identity::kIdentifier,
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

// "https://<host of the origin>/*": every https page of exactly that host.
std::string service_pattern(const std::string& origin) {
  auto address = url::Url::parse(origin);
  if (!address || !address->host()) shell::fatal("Tessivo n'a pas pu démarrer", "invalid service origin " + origin);
  return "https://" + std::string(*address->host()) + "/*";
}

// The one grant of native commands to pages: the notification commands, to
// the service's pages and the shell's own, in the window "main".
shell::Capability remote_service_capability(const shell::DeploymentSettings& d) {
  return {
      .identifier = "remote-service",
      .description = "The service's pages may raise desktop notifications.",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote = {service_pattern(d.secondary_service_origin), service_pattern(d.service_origin)},
      .permissions = {"notification:default"},
  };
}

std::shared_ptr<const shell::CommandAccessTable> access_table(const shell::DeploymentSettings& d) {
  auto table = shell::resolve({remote_service_capability(d)}, {notifications::default_permissions()});
  if (!table) shell::fatal("Tessivo n'a pas pu démarrer", table.error().message);
  return std::make_shared<const shell::CommandAccessTable>(std::move(*table));
}

}  // namespace

shell::Capability remote_service_capability() { return remote_service_capability(deployment_settings()); }

shell::AppConfig built_in() {
  shell::AppConfig c;
  c.identity = app_identity();
  c.package = package(c.identity);
  c.bundle = bundle();
  c.app = app_settings();
  c.deployment = deployment_settings();
  c.security = {};  // neutral: no policy, no freezing, the plain bridge, no local file scheme
  c.global_api_scripts = {shell::scripts::kCoreApi, notifications::scripts::kNotificationApi,
                          shell::scripts::kOpenerApi};
  c.access = access_table(c.deployment);
  c.assets = shell::PageAssetTable(kPageAssets);
  return c;
}

}  // namespace tessivo::config
