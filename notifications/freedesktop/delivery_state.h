// The delivery's inner workings, shared by its files: what it keeps for each
// notification (Ticket), for the server's connection and for what waits
// (State). Internal to notifications/freedesktop/.
//
// Everything is asynchronous on the main loop: a notification waiting for
// the user is an entry in a table keyed by the server's id, resolved by the
// server's signals; no thread waits for anything.
#pragma once

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notifications/delivery.h"
#include "notifications/freedesktop/delivery.h"
#include "notifications/freedesktop/notify_call.h"
#include "notifications/freedesktop/quiet.h"
#include "shell/glib/async.h"
#include "shell/glib/owned.h"
#include "shell/glib/subscription.h"
#include "shell/glib/timeout.h"

namespace tessivo::notifications::detail {

inline constexpr const char* kName = "org.freedesktop.Notifications";
inline constexpr const char* kPath = "/org/freedesktop/Notifications";
inline constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server confirms a notification by answering Notify; one that has not
// after this long is taken as not having shown it.
inline constexpr guint kConfirmationMs = 2000;
// The call itself may take longer (a server being started by the bus).
inline constexpr int kCallTimeoutMs = 25000;
// What the delivery remembers is bounded, oldest first, so that a page
// raising notifications without end cannot grow the program: shown
// notifications the server has not closed yet (servers with a tray keep
// them for ever), Notify calls under way, and notifications waiting for one
// of those calls to end. A notification forgotten this way is told closed
// (reason 0) and its click no longer brings the window forward.
inline constexpr std::size_t kMaxShown = 256;
inline constexpr int kMaxCallsInFlight = 64;
inline constexpr std::size_t kMaxQueued = 256;
inline constexpr std::size_t kMaxEarlySignals = 256;
// The pixels of the pictures waiting to be sent, all told.
inline constexpr std::size_t kMaxQueuedPictureBytes = 16 * 1024 * 1024;

using glib::async;
using glib::ready_for;

struct Attribution {
  bool known = false;
  std::string icon;
};

// One notification, from the request to its end.
struct Ticket {
  DeliveryId id = 0;
  DeliveryRequest request;
  std::function<void(const DeliveryEvent&)> events;  // none: nobody follows it
  std::function<void(std::string)> activated;
  std::string token;
  std::optional<guint32> server_id;  // once the server confirmed it
  bool awaiting_confirmation = false;
  gint64 confirm_by = 0;  // monotonic, µs
  bool done = false;      // its last event told
  bool close_asked = false;

  void tell(const DeliveryEvent& event) {
    if (done) return;
    if (event.kind == DeliveryEvent::Kind::Failed || event.kind == DeliveryEvent::Kind::Closed) {
      done = true;
      awaiting_confirmation = false;
    }
    if (!events) return;
    auto copy = events;  // the listener may drop this ticket
    copy(event);
  }
  // It could not be shown.
  void fail() { tell({DeliveryEvent::Kind::Failed}); }
  // It is gone, or out of the delivery's reach.
  void end(unsigned reason, bool dismissed = false) { tell({DeliveryEvent::Kind::Closed, {}, {}, reason, dismissed}); }
};

struct Signal {
  enum class Kind { Action, Closed, Token, Replied } kind;
  guint32 id;
  std::string text;
  guint32 reason;
};

struct State : std::enable_shared_from_this<State> {
  std::unique_ptr<SoundPlayer> sound;
  glib::Owned<GDBusConnection> bus;
  bool connecting = false;
  std::deque<std::shared_ptr<Ticket>> queued;  // until the bus is there and a call is free
  std::size_t queued_picture_bytes = 0;
  std::vector<glib::Subscription> subscriptions;
  guint watch = 0;
  bool have_capabilities = false;
  ServerCapabilities server;
  std::string server_owner;  // the unique name that shows notifications now
  std::unique_ptr<QuietWatch> quiet;
  std::optional<Attribution> attribution;
  DeliveryId last_id = 0;
  std::map<DeliveryId, std::weak_ptr<Ticket>> by_id;  // show()'s notifications, until they end
  std::map<guint32, std::shared_ptr<Ticket>> shown;   // by the server's id
  std::deque<guint32> shown_order;                    // ids of `shown`, oldest first (some may be gone)
  std::map<std::string, std::weak_ptr<Ticket>> by_replace_key;
  int calls_in_flight = 0;
  std::vector<Signal> early;  // signals for ids whose Notify reply has not come yet
  // Waiting notifications not yet confirmed, oldest first. One timer
  // serves them all: a burst of notifications must not leave a thousand
  // sources for the main loop to look at on every turn.
  std::deque<std::weak_ptr<Ticket>> confirming;
  glib::Timeout confirm_timer;

  bool is_quiet() const { return quiet && quiet->quiet(); }

  void shut_down();
  void drop_bus();
  // Takes a notification to show: queued until the bus is there and a
  // call is free; one that somebody follows waits for its confirmation.
  void submit(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket);
  void unqueued(const Ticket& ticket) {
    if (ticket.request.picture) queued_picture_bytes -= ticket.request.picture->rgba.size();
  }
  // Sends what waits, as far as the calls under way leave room.
  void pump(const std::shared_ptr<State>& self);
  // Every notification waits the same time, so the oldest is always the
  // next one due.
  void arm_confirmation_timer(const std::shared_ptr<State>& self);
  void answer_unconfirmed(const std::shared_ptr<State>& self);
  static Attribution attribute(const std::string& identity);
  // A connection of the delivery's own to the session bus, not the
  // process's shared one: the bus closes a connection that sends it what
  // it will not take, and the shared connection ends the process when it
  // is closed. This one is simply made again for the next notification.
  void connect(const std::shared_ptr<State>& self);
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data);
  // The bus closed the connection: what it showed is out of reach.
  void closed();
  void fail_queued();
  void listen(const std::shared_ptr<State>& self);
  void ask_capabilities(const std::shared_ptr<State>& self);
  void send(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket);
  void shown_as(guint32 id, const std::shared_ptr<Ticket>& ticket);
  void close_on_server(guint32 id);
  void close(DeliveryId id);
  void receive(Signal signal);
  void server_gone();
};

}  // namespace tessivo::notifications::detail
