#include "notifications/notification_facility.h"

namespace tessivo::notifications {

shell::PermissionSet default_permissions() {
  return {
      "notification",
      "default",
      {
          "allow-is-permission-granted",
          "allow-request-permission",
          "allow-notify",
          "allow-register-action-types",
          "allow-register-listener",
          "allow-remove-listener",
          "allow-cancel",
          "allow-get-pending",
          "allow-remove-active",
          "allow-get-active",
          "allow-check-permissions",
          "allow-show",
          "allow-batch",
          "allow-list-channels",
          "allow-delete-channel",
          "allow-create-channel",
          "allow-permission-state",
      },
  };
}

NotificationFacility::NotificationFacility() = default;
NotificationFacility::~NotificationFacility() = default;

void NotificationFacility::invoke(shell::Invocation invocation) {
  const auto command = invocation.command();
  // The desktop never asks the user: notifications of this application are
  // always allowed.
  if (command == "request_permission") return invocation.resolve("granted");
  if (command == "is_permission_granted") return invocation.resolve(true);
  if (command == "register_listener") return register_listener(std::move(invocation));
  if (command == "remove_listener") return remove_listener(std::move(invocation));
  Facility::invoke(std::move(invocation));
}

void NotificationFacility::register_listener(shell::Invocation invocation) {
  auto event = invocation.text("event");
  if (!event) return invocation.reject(event.error());
  auto channel = invocation.channel("handler");
  if (!channel) return invocation.reject(channel.error());
  registry_.add_listener({*event, invocation.webview_label(), invocation.window_label(), *channel});
  invocation.resolve(nullptr);
}

void NotificationFacility::remove_listener(shell::Invocation invocation) {
  auto event = invocation.text("event");
  if (!event) return invocation.reject(event.error());
  auto id = invocation.required("channelId");
  if (!id) return invocation.reject(id.error());
  const auto& value = **id;
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 0xFFFFFFFFll)
    return invocation.reject(invocation.bad_argument("channelId", "expected a channel id (an integer from 0 to 4294967295)"));
  registry_.remove_listener(*event, static_cast<std::uint32_t>(value.get<std::int64_t>()));
  invocation.resolve(nullptr);
}

void NotificationFacility::page_replaced(std::string_view webview_label) { registry_.forget_webview(webview_label); }

void NotificationFacility::window_destroyed(std::string_view window_label) { registry_.forget_window(window_label); }

}  // namespace tessivo::notifications
