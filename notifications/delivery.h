// Putting a notification on the desktop, behind one small interface so that
// each system has its own backend.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo::notifications {

// What one notification may carry to the desktop. Texts past these sizes are
// cut on a UTF-8 boundary and actions past the last are left out: a page
// cannot make the desktop (or the bus on the way to it) take megabytes.
inline constexpr std::size_t kMaxTitleBytes = 1024;
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;
inline constexpr std::size_t kMaxActionTitleBytes = 256;
inline constexpr std::size_t kMaxActions = 8;

// `text` cut to at most `max_bytes`, never inside a UTF-8 sequence.
std::string truncate_utf8(std::string text, std::size_t max_bytes);

struct DeliveryRequest {
  std::string identity;  // the application's identifier, "com.norvane.tessivo"
  std::string title;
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

}  // namespace tessivo::notifications
