// Putting a notification on the desktop, behind one small interface so that
// each system has its own backend.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo::notifications {

struct DeliveryRequest {
  std::string identity;  // the application's identifier, "com.norvane.tessivo"
  std::string title;
  std::optional<std::string> subtitle;
  std::string body;
  std::optional<std::string> sound;
  std::vector<std::pair<std::string, std::string>> actions;  // (id, title), in order: one button each
  bool wait = false;  // the caller waits for the user's answer
};

struct DeliveryResponse {
  enum class Kind { None, Action, Close, Click, Reply };
  Kind kind = Kind::None;
  std::string text;  // Action: the chosen action's id; Reply: the text

  friend bool operator==(const DeliveryResponse&, const DeliveryResponse&) = default;
};

class NotificationDelivery {
 public:
  virtual ~NotificationDelivery() = default;

  // Shows the notification and returns at once; nothing blocks. With
  // request.wait, `answered` gets the user's answer on the main loop, exactly
  // once (None when the notification goes unanswered, the desktop does not
  // confirm it within 2 seconds, or its notification service goes away);
  // it may never come while the notification waits in the desktop's list.
  // `activated` runs when the user clicks the notification or one of its
  // buttons, with the desktop's activation token when it sent one, so that
  // the application can come to the front.
  virtual void deliver(DeliveryRequest request, std::function<void(DeliveryResponse)> answered,
                       std::function<void(std::string activation_token)> activated) = 0;
};

// The desktop's notification service (org.freedesktop.Notifications on the
// session bus).
std::unique_ptr<NotificationDelivery> make_freedesktop_delivery();

// --- Mapping to the freedesktop service, shared with its tests ---

// Each action is a button of its own, keyed by its position ("0", "1", …);
// a click on the body is the key "default".
std::vector<std::string> action_keys(const std::vector<std::pair<std::string, std::string>>& actions);
// The key the server reports, back to a response: "default" is a click, a
// position is that action's id, exactly; anything else is no answer.
DeliveryResponse response_for_key(std::string_view key, const std::vector<std::pair<std::string, std::string>>& actions);
// Why a notification closed: 2, dismissed by the user, is a close; anything
// else (expired, closed by a call, undefined) is no answer.
DeliveryResponse response_for_close(unsigned reason);

// The sound-theme name for a requested sound: none for none or empty, the
// theme's default notification sound for the macOS name of the default.
std::optional<std::string> sound_theme_name(const std::optional<std::string>& sound);

}  // namespace tessivo::notifications
