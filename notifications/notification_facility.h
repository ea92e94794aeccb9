// The notification facility: pages raise desktop notifications and learn
// what the user did with them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notifications/delivery.h"
#include "notifications/kept_pictures.h"
#include "notifications/options.h"
#include "notifications/page_notification.h"
#include "notifications/registry.h"
#include "shell/core/app.h"
#include "shell/bridge/capability.h"
#include "shell/core/facility.h"

namespace tessivo::notifications {

// The answer to a page that names a picture no longer kept: it sends the
// pixels again.
inline constexpr std::string_view kPictureNotKept = "picture not kept";

// The permission set "default": every command of the facility.
shell::PermissionSet default_permissions();

// The event a page's "actionPerformed" listeners receive.
inline constexpr std::string_view kActionPerformed = "actionPerformed";

class NotificationFacility final : public shell::Facility {
 public:
  explicit NotificationFacility(std::unique_ptr<NotificationDelivery> delivery);
  ~NotificationFacility() override;

  std::string_view name() const override { return "notification"; }
  Result<void> initialise(shell::AppHandle app) override;
  std::string page_script() const override;
  void invoke(shell::Invocation invocation) override;
  void page_replaced(std::string_view webview_label, std::string_view address) override;
  void window_destroyed(std::string_view window_label) override;

  const NotificationRegistry& registry() const { return registry_; }
  const KeptPictures& pictures() const { return pictures_; }

  // A notification of the program's own (not a page's): `title`, `body`
  // and buttons, each (id, title); `chosen` gets the id of the button the
  // user pressed. A click on it brings the window `window_label` forward.
  void notify_for_program(std::string title, std::string body, std::vector<std::pair<std::string, std::string>> buttons,
                          std::string window_label, std::function<void(const std::string& button)> chosen);

 private:
  void notify(shell::Invocation invocation);
  void show(shell::Invocation invocation);
  void close(shell::Invocation invocation);
  void register_action_types(shell::Invocation invocation);
  void remove_active(shell::Invocation invocation);
  void register_listener(shell::Invocation invocation);
  void remove_listener(shell::Invocation invocation);
  void answered(const std::string& notification, const DeliveryResponse& response, std::string_view action_id = {},
                const std::optional<std::string>& input = std::nullopt);
  // A notification of the program's, with `title` (the product's name when
  // there is none) and `body`, each cut to what the server is given.
  DeliveryRequest request(std::optional<std::string> title, std::string body) const;
  std::function<void(std::string)> bring_forward(const std::string& window_label) const;
  // Raised by a page while the desktop is not asking for quiet: the window
  // asks for the user's attention, unless it is the active one.
  void call_attention(const std::string& window_label) const;

  std::unique_ptr<NotificationDelivery> delivery_;
  std::optional<shell::AppHandle> app_;
  NotificationRegistry registry_;
  bool prepared_ = false;
  // The standard notifications still open, by tag (their page's origin and
  // the tag): a new one with the same tag replaces the one shown.
  std::map<std::string, DeliveryId, std::less<>> tags_;
  KeptPictures pictures_;
  // Events of the desktop may outlive the facility at the program's end.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessivo::notifications
