// Putting a notification on the desktop, behind one small interface so that
// each system has its own backend.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A picture for the notification, already decoded and scaled by the page:
// 8-bit RGBA, not premultiplied, rows packed (width × 4 bytes each). Only
// pixels cross into the program: nothing here decodes an image format.
inline constexpr int kMaxPictureSide = 128;
struct DeliveryPicture {
  int width = 0;
  int height = 0;
  std::string rgba;  // width × height × 4 bytes

  // Within kMaxPictureSide on each side, and exactly its bytes.
  bool valid() const;
};

// An action that takes the user's typed reply rather than a click.
struct DeliveryReply {
  std::size_t action = 0;   // its index in DeliveryRequest::actions
  std::string placeholder;  // what the empty field shows
  std::string submit;       // the label of the button that sends it
};

struct DeliveryRequest {
  std::string identity;  // the application's identifier, "com.norvane.tessivo"
  std::string app_name;  // its name as the desktop shows it; the identity's when empty
  std::string title;
  std::string body;
  std::optional<std::string> sound;
  std::vector<std::pair<std::string, std::string>> actions;  // (id, title), in order: one button each
  bool wait = false;  // the caller waits for the user's answer
  // A notification still shown with the same key is replaced on the
  // desktop rather than joined by another (empty: none).
  std::string replaces;
  bool silent = false;      // no sound, whatever `sound` says
  bool persistent = false;  // stays until the user deals with it
  std::optional<DeliveryPicture> picture;
  std::optional<DeliveryReply> reply;
};

struct DeliveryResponse {
  enum class Kind { None, Action, Close, Click, Reply };
  Kind kind = Kind::None;
  std::string text;  // Action: the chosen action's id; Reply: the text

  friend bool operator==(const DeliveryResponse&, const DeliveryResponse&) = default;
};

// What happens to a notification on the desktop, as it happens.
struct DeliveryEvent {
  enum class Kind {
    Shown,   // the desktop took it
    Failed,  // it could not be shown: no service, or none that confirmed it in time
    Click,   // a click on its body
    Action,  // a button: `action` is the action's id
    Reply,   // a typed reply: `action` is the action's id, `text` what was typed
    Closed,  // it is gone from the desktop (`reason` as the service says; 0 when its service went)
  };
  Kind kind = Kind::Shown;
  std::string action;
  std::string text;
  unsigned reason = 0;
  bool dismissed = false;  // Closed: the user dismissed it

  friend bool operator==(const DeliveryEvent&, const DeliveryEvent&) = default;
};

// What an event answers a caller that waits for one answer (see
// NotificationDelivery::deliver): none for Shown, which answers nothing.
std::optional<DeliveryResponse> answer_for(const DeliveryEvent& event);

// A reply is at most this long; longer texts and texts that are not UTF-8
// are no reply.
inline constexpr std::size_t kMaxReplyBytes = 4096;

using DeliveryId = std::uint64_t;

class NotificationDelivery {
 public:
  virtual ~NotificationDelivery() = default;

  // Shows the notification and returns at once; nothing blocks. `events`
  // (when given) hears everything that happens to it, on the main loop:
  // Shown or Failed first (Failed when there is no service, or none that
  // confirms it within 2 seconds), then what the user does, then Closed
  // (Failed and Closed are the last; Closed may never come while the
  // notification waits in the desktop's list). `activated` runs when the
  // user clicks the notification or one of its buttons, with the desktop's
  // activation token when it sent one, so that the application can come to
  // the front; a typed reply brings nothing forward. Returns what close()
  // takes.
  virtual DeliveryId show(DeliveryRequest request, std::function<void(const DeliveryEvent&)> events,
                          std::function<void(std::string activation_token)> activated) = 0;
  // For a caller that waits for one answer rather than every event: with
  // request.wait, `answered` gets the first of a click, a button, a typed
  // reply or the user's dismissal, exactly once; None when the
  // notification fails or goes another way (expired, replaced, its service
  // gone).
  void deliver(DeliveryRequest request, std::function<void(DeliveryResponse)> answered,
               std::function<void(std::string activation_token)> activated);
  // Takes the notification off the desktop; Closed follows.
  virtual void close(DeliveryId id) = 0;

  // A page is up: what the desktop's service can show, and whether it asks
  // for quiet, are worth knowing before the first notification.
  virtual void prepare() {}

  // The desktop asks for quiet (do not disturb): no sound of the program's
  // own and no call for attention. Notifications still reach the desktop,
  // which files them.
  virtual bool quiet() const { return false; }
};

}  // namespace tessivo::notifications
