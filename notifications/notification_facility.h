// The notification facility: pages raise desktop notifications and learn
// what the user did with them.
#pragma once

#include <memory>

#include "notifications/registry.h"
#include "shell/bridge/capability.h"
#include "shell/facility.h"

namespace tessivo::notifications {

// The permission set "default": every command of the facility.
shell::PermissionSet default_permissions();

class NotificationFacility final : public shell::Facility {
 public:
  NotificationFacility();
  ~NotificationFacility() override;

  std::string_view name() const override { return "notification"; }
  void invoke(shell::Invocation invocation) override;
  void page_replaced(std::string_view webview_label) override;
  void window_destroyed(std::string_view window_label) override;

  const NotificationRegistry& registry() const { return registry_; }

 private:
  void register_listener(shell::Invocation invocation);
  void remove_listener(shell::Invocation invocation);

  NotificationRegistry registry_;
};

}  // namespace tessivo::notifications
