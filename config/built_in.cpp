#include "config/built_in.h"

#include <cstdlib>

#include "config/deployment.h"
#include "config/identity.h"
#include "notifications/notification_facility.h"
#include "notifications/scripts.h"
#include "shell/facilities/badge_facility.h"
#include "shell/facilities/idle_facility.h"
#include "shell/bridge/capability.h"
#include "shell/fatal.h"
#include "shell/scripts/scripts.h"
#include "shell/url/url.h"

namespace tessivo::config {

extern const std::span<const shell::PageAsset> kPageAssets;
extern const std::string_view kAppIconPng;

namespace {

#include "config/window_icon.inc"

shell::AppIdentity app_identity() {
  return {
      .product_name = identity::kProductName,
      .version = identity::kVersion,
      .identifier = identity::kIdentifier,
      .icon = identity::kIdentifier,
  };
}

shell::PackageMetadata package(const shell::AppIdentity& id) {
  auto version = shell::SemVer::parse(id.version);
  // The version comes from the build's project version; a typo must not
  // reach a release.
  if (!version) std::abort();
  return {
      .display_name = id.product_name,
      .version = *version,
  };
}

shell::AppSettings app_settings() {
  return {
      .windows = {},  // the one window is opened by the program's set-up hook
      .inject_global_api = true,
  };
}

// Page security: neutral, and meant to stay so. The service's pages carry
// whatever headers the service sends, and the pages of the shell's own
// scheme go out without a content security policy or any extra header. (The
// shell never freezes the base object prototype, has a plain bridge and no
// local-file scheme; those are not settings at all.)
shell::PageSecuritySettings page_security() {
  return {
      .content_security_policy = std::nullopt,
      .extra_response_headers = {},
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
  if (!address || !address->host()) shell::fatal(identity::kCannotStart, "invalid service origin " + origin);
  return "https://" + std::string(*address->host()) + "/*";
}

// The one grant of native commands to pages: the notification and badge commands, to
// the service's pages and the shell's own, in the window "main".
shell::Capability remote_service_capability(const shell::DeploymentSettings& d) {
  return {
      .identifier = "remote-service",
      .description = "The service's pages may raise desktop notifications and set the dock's badge.",
      .windows = {kMainWindow},
      .webviews = {},
      .local = true,
      .remote = {service_pattern(d.secondary_service_origin), service_pattern(d.service_origin)},
      .permissions = {"notification:default", "badge:default"},
  };
}

// The user's presence, to the service's own pages in the window "main",
// never to the program's own pages (the offline page) nor to any other.
shell::Capability service_presence_capability(const shell::DeploymentSettings& d) {
  return {
      .identifier = "service-presence",
      .description = "The service's pages may learn whether the user is at the desk, once the user allowed it.",
      .windows = {kMainWindow},
      .webviews = {},
      .local = false,
      .remote = {service_pattern(d.secondary_service_origin), service_pattern(d.service_origin)},
      .permissions = {"idle:default"},
  };
}

std::shared_ptr<const shell::CommandAccessTable> access_table(const shell::DeploymentSettings& d) {
  auto table = shell::resolve({remote_service_capability(d), service_presence_capability(d)},
                             {notifications::default_permissions(), shell::badge_permissions(),
                              shell::idle_permissions()});
  if (!table) shell::fatal(identity::kCannotStart, table.error().message);
  return std::make_shared<const shell::CommandAccessTable>(std::move(*table));
}

}  // namespace

shell::Capability remote_service_capability() { return remote_service_capability(deployment_settings()); }

shell::AppConfig built_in() {
  shell::AppConfig c;
  c.identity = app_identity();
  c.package = package(c.identity);
  c.window_icon = {kWindowIcon_width, kWindowIcon_height, {kWindowIcon, sizeof kWindowIcon}};
  c.app_icon_png = kAppIconPng;
  c.app = app_settings();
  c.deployment = deployment_settings();
  c.security = page_security();
  c.global_api_scripts = {shell::scripts::kCoreApi, notifications::scripts::kNotificationApi,
                          shell::scripts::kOpenerApi};
  c.access = access_table(c.deployment);
  c.assets = shell::PageAssetTable(kPageAssets);
  return c;
}

}  // namespace tessivo::config
