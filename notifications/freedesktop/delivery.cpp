// Notifications through the desktop's notification service on the session
// bus. Everything is asynchronous on the main loop: a notification waiting
// for the user is an entry in a table keyed by the server's id, resolved by
// the server's signals; no thread waits for anything.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/freedesktop/delivery.h"
#include "notifications/freedesktop/notify_call.h"
#include "notifications/freedesktop/quiet.h"
#include "notifications/freedesktop_mapping.h"
#include "shell/glib/guard.h"
#include "shell/glib/owned.h"

namespace tessivo::notifications {
namespace {

using glib::Owned;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server confirms a notification by answering Notify; one that has not
// after this long is taken as not having shown it.
constexpr guint kConfirmationMs = 2000;
// The call itself may take longer (a server being started by the bus).
constexpr int kCallTimeoutMs = 25000;
// What the delivery remembers is bounded, oldest first, so that a page
// raising notifications without end cannot grow the program: shown
// notifications the server has not closed yet (servers with a tray keep
// them for ever), Notify calls under way, and notifications waiting for one
// of those calls to end. A notification forgotten this way gets no answer
// (none) and its click no longer brings the window forward.
constexpr std::size_t kMaxShown = 256;
constexpr int kMaxCallsInFlight = 64;
constexpr std::size_t kMaxQueued = 256;
constexpr std::size_t kMaxEarlySignals = 256;
// The pixels of the pictures waiting to be sent, all told.
constexpr std::size_t kMaxQueuedPictureBytes = 16 * 1024 * 1024;

// A GAsyncReadyCallback that runs a C++ callable once.
template <class F>
struct Async {
  F run;
  static void ready(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Async> self(static_cast<Async*>(data));
    self->run(source, result);
  }
};
template <class F>
gpointer async(F run) {
  return new Async<F>{std::move(run)};
}
template <class F>
GAsyncReadyCallback ready_for(F) {
  return &Async<F>::ready;
}

struct Attribution {
  bool known = false;
  std::string icon;
};

// One notification, from the request to its end.
struct Ticket {
  DeliveryId id = 0;
  DeliveryRequest request;
  std::function<void(DeliveryResponse)> answered;     // deliver(): once
  std::function<void(const DeliveryEvent&)> events;  // show(): each event
  std::function<void(std::string)> activated;
  std::string token;
  std::optional<guint32> server_id;  // once the server confirmed it
  bool awaiting_confirmation = false;
  gint64 confirm_by = 0;  // monotonic, µs
  bool done = false;      // answered, or its last event told
  bool close_asked = false;

  void answer(DeliveryResponse response) {
    awaiting_confirmation = false;
    if (done || !answered) return;
    done = true;
    std::exchange(answered, nullptr)(std::move(response));
  }
  void tell(const DeliveryEvent& event) {
    if (!events || done) return;
    if (event.kind == DeliveryEvent::Kind::Failed || event.kind == DeliveryEvent::Kind::Closed) done = true;
    auto copy = events;  // the listener may drop this ticket
    copy(event);
  }
  // It could not be shown.
  void fail() {
    answer({});
    tell({DeliveryEvent::Kind::Failed});
  }
  // It is gone, or out of the delivery's reach.
  void end(unsigned reason, DeliveryResponse response = {}) {
    answer(std::move(response));
    tell({DeliveryEvent::Kind::Closed, {}, {}, reason});
  }
};

struct Signal {
  enum class Kind { Action, Closed, Token, Replied } kind;
  guint32 id;
  std::string text;
  guint32 reason;
};

struct State : std::enable_shared_from_this<State> {
  std::unique_ptr<SoundPlayer> sound;
  Owned<GDBusConnection> bus;
  bool connecting = false;
  std::deque<std::shared_ptr<Ticket>> queued;  // until the bus is there and a call is free
  std::size_t queued_picture_bytes = 0;
  std::vector<guint> subscriptions;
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
  guint confirm_timer = 0;

  void shut_down() {
    if (confirm_timer) g_source_remove(std::exchange(confirm_timer, 0));
    confirming.clear();
    shown.clear();
    shown_order.clear();
    by_id.clear();
    drop_bus();
  }

  void drop_bus() {
    if (!bus) return;
    quiet.reset();
    g_signal_handlers_disconnect_by_data(bus.get(), this);
    for (guint s : std::exchange(subscriptions, {})) g_dbus_connection_signal_unsubscribe(bus.get(), s);
    if (watch) g_bus_unwatch_name(std::exchange(watch, 0));
    bus.reset();
    have_capabilities = false;
  }

  bool is_quiet() const { return quiet && quiet->quiet(); }

  void deliver(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket) {
    if (!attribution) attribution = attribute(ticket->request.identity);
    if (ticket->request.wait) {
      // The answer is none when the desktop does not confirm in time.
      ticket->awaiting_confirmation = true;
      ticket->confirm_by = g_get_monotonic_time() + gint64{kConfirmationMs} * 1000;
      confirming.push_back(ticket);
      arm_confirmation_timer(self);
    }
    // Pictures waiting to be sent are bounded too: past that, a
    // notification goes without its picture rather than not at all.
    if (auto& picture = ticket->request.picture) {
      if (!picture->valid() || queued_picture_bytes + picture->rgba.size() > kMaxQueuedPictureBytes)
        picture.reset();
      else
        queued_picture_bytes += picture->rgba.size();
    }
    queued.push_back(std::move(ticket));
    if (queued.size() > kMaxQueued) {
      auto dropped = std::move(queued.front());
      queued.pop_front();
      unqueued(*dropped);
      dropped->fail();
    }
    if (!bus) return connect(self);
    pump(self);
  }

  void unqueued(const Ticket& ticket) {
    if (ticket.request.picture) queued_picture_bytes -= ticket.request.picture->rgba.size();
  }

  // Sends what waits, as far as the calls under way leave room.
  void pump(const std::shared_ptr<State>& self) {
    while (bus && have_capabilities && calls_in_flight < kMaxCallsInFlight && !queued.empty()) {
      auto ticket = std::move(queued.front());
      queued.pop_front();
      unqueued(*ticket);
      send(self, std::move(ticket));
    }
  }

  // Every notification waits the same time, so the oldest is always the
  // next one due.
  void arm_confirmation_timer(const std::shared_ptr<State>& self) {
    if (confirm_timer) return;
    gint64 due = 0;
    while (!confirming.empty() && !due) {
      auto ticket = confirming.front().lock();
      if (ticket && ticket->awaiting_confirmation)
        due = ticket->confirm_by;
      else
        confirming.pop_front();
    }
    if (!due) return;
    const gint64 wait_ms = std::max<gint64>(0, (due - g_get_monotonic_time() + 999) / 1000);
    confirm_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(wait_ms),
        +[](gpointer data) -> gboolean {
          if (auto state = static_cast<std::weak_ptr<State>*>(data)->lock()) {
            state->confirm_timer = 0;
            state->answer_unconfirmed(state);
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<State>(self), +[](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  }

  void answer_unconfirmed(const std::shared_ptr<State>& self) {
    const gint64 now = g_get_monotonic_time();
    while (!confirming.empty()) {
      auto ticket = confirming.front().lock();
      if (ticket && ticket->awaiting_confirmation && ticket->confirm_by > now) break;
      confirming.pop_front();
      if (ticket && ticket->awaiting_confirmation) ticket->fail();
    }
    arm_confirmation_timer(self);
  }

  static Attribution attribute(const std::string& identity) {
    Attribution a;
    Owned<GDesktopAppInfo> info(g_desktop_app_info_new((identity + ".desktop").c_str()));
    if (!info) return a;
    a.known = true;
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()))) a.icon = glib::take_string(g_icon_to_string(icon));
    if (a.icon.empty()) a.icon = identity;
    return a;
  }

  // A connection of the delivery's own to the session bus, not the
  // process's shared one: the bus closes a connection that sends it what
  // it will not take, and the shared connection ends the process when it
  // is closed. This one is simply made again for the next notification.
  void connect(const std::shared_ptr<State>& self) {
    if (connecting) return;
    connecting = true;
    std::weak_ptr<State> weak = self;
    auto connected = [weak](GObject*, GAsyncResult* result) {
      auto state = weak.lock();
      Owned<GDBusConnection> connection(g_dbus_connection_new_for_address_finish(result, nullptr));
      if (!state) return;
      state->connecting = false;
      if (!connection) return state->fail_queued();
      g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
      state->bus = std::move(connection);
      g_signal_connect(state->bus.get(), "closed", G_CALLBACK(on_closed), state.get());
      state->listen(state);
      state->quiet = std::make_unique<QuietWatch>(state->bus.get());
      state->ask_capabilities(state);
    };
    // Finding the bus's address may mean asking a helper program; that
    // runs off the main thread.
    auto found = [weak, connected](GObject*, GAsyncResult* result) {
      auto state = weak.lock();
      Owned<char> address(static_cast<char*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
      if (!state) return;
      if (!address) {
        state->connecting = false;
        return state->fail_queued();
      }
      g_dbus_connection_new_for_address(
          address.get(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, ready_for(connected), async(connected));
    };
    Owned<GTask> task(g_task_new(nullptr, nullptr, ready_for(found), async(found)));
    g_task_run_in_thread(task.get(), +[](GTask* t, gpointer, gpointer, GCancellable*) {
      char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      g_task_return_pointer(t, address, g_free);
    });
  }

  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    static_cast<State*>(data)->closed();
  }

  // The bus closed the connection: what it showed is out of reach.
  void closed() {
    drop_bus();
    calls_in_flight = 0;
    server_gone();
    if (!queued.empty()) connect(shared_from_this());
  }

  void fail_queued() {
    for (auto& ticket : std::exchange(queued, {})) ticket->fail();
    queued_picture_bytes = 0;
  }

  void listen(const std::shared_ptr<State>& self) {
    // Subscribed before any Notify, so that no signal of ours is missed.
    auto* weak = new std::weak_ptr<State>(self);
    auto free_weak = +[](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); };
    auto on_signal = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                         GVariant* parameters, gpointer data) {
      auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
      if (!state) return;
      Signal signal{};
      if (g_str_equal(name, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* key = nullptr;
        g_variant_get(parameters, "(u&s)", &signal.id, &key);
        signal.kind = Signal::Kind::Action;
        signal.text = key;
      } else if (g_str_equal(name, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &signal.id, &signal.reason);
        signal.kind = Signal::Kind::Closed;
      } else if (g_str_equal(name, "ActivationToken") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* token = nullptr;
        g_variant_get(parameters, "(u&s)", &signal.id, &token);
        signal.kind = Signal::Kind::Token;
        signal.text = token;
      } else if (g_str_equal(name, "NotificationReplied") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        gsize length = 0;
        guint32 id = 0;
        Owned<GVariant> text(g_variant_get_child_value(parameters, 1));
        g_variant_get_child(parameters, 0, "u", &id);
        const gchar* bytes = g_variant_get_string(text.get(), &length);
        // A reply past its bound is none: nothing of it is kept.
        if (length > kMaxReplyBytes) return;
        signal = {Signal::Kind::Replied, id, std::string(bytes, length), 0};
      } else {
        return;
      }
      glib::guarded([&] { state->receive(std::move(signal)); });
    };
    for (const char* member : {"ActionInvoked", "NotificationClosed", "ActivationToken", "NotificationReplied"}) {
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus.get(), kName, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
          new std::weak_ptr<State>(self), free_weak));
    }
    // A server that goes away takes its notifications with it; its
    // successor numbers them anew.
    // Another server may take the name: what it can show is asked anew.
    watch = g_bus_watch_name_on_connection(
        bus.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
          auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
          if (!state || owner == state->server_owner) return;
          state->server_owner = owner;
          // Unless the first answer is still on its way (it will be this
          // server's), ask this server.
          if (state->have_capabilities) state->ask_capabilities(state);
        },
        +[](GDBusConnection*, const gchar*, gpointer data) {
          auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
          if (!state) return;
          state->server_owner.clear();
          state->server_gone();
        },
        weak, free_weak);
  }

  void ask_capabilities(const std::shared_ptr<State>& self) {
    // Nothing is sent until the answer: each notification is written for
    // the server that shows it.
    have_capabilities = false;
    std::weak_ptr<State> weak = self;
    auto done = [weak](GObject* source, GAsyncResult* result) {
      auto state = weak.lock();
      Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
      if (!state) return;
      state->server = {};
      if (reply) {
        GVariantIter* raw = nullptr;
        g_variant_get(reply.get(), "(as)", &raw);
        Owned<GVariantIter> iter(raw);
        const gchar* capability = nullptr;
        while (g_variant_iter_loop(iter.get(), "&s", &capability)) {
          const std::string_view name = capability;
          if (name == "body-markup") state->server.markup = true;
          if (name == "sound") state->server.sound = true;
          if (name == "inline-reply") state->server.inline_reply = true;
          if (name == "inhibitions") state->server.inhibitions = true;
        }
      }
      // Without an answer, the server is taken to know nothing special.
      state->have_capabilities = true;
      state->pump(state);
    };
    g_dbus_connection_call(bus.get(), kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, ready_for(done), async(done));
  }

  void send(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket) {
    if (ticket->done && !ticket->activated) return;
    if (ticket->close_asked) return ticket->end(3);
    // A notification of the same key still shown is replaced in place.
    guint32 replaces_id = 0;
    if (!ticket->request.replaces.empty()) {
      auto& slot = by_replace_key[ticket->request.replaces];
      if (auto old = slot.lock(); old && old->server_id && shown.contains(*old->server_id)) {
        replaces_id = *old->server_id;
        shown.erase(replaces_id);
        old->end(0);
      }
      slot = ticket;
    }
    const std::string entry = attribution->known ? ticket->request.identity : std::string();
    auto call = notify_call(ticket->request, server, attribution->icon, entry, replaces_id, is_quiet());
    if (call.sound_here && this->sound) this->sound->play(*call.sound_here);
    // Sent: the pixels are in the message now, and need not stay here.
    ticket->request.picture.reset();

    ++calls_in_flight;
    std::weak_ptr<State> weak = self;
    auto done = [weak, ticket](GObject* source, GAsyncResult* result) {
      auto state = weak.lock();
      Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
      if (!state) return;
      // A call of a connection the bus has since closed: its notification is gone with it.
      if (G_DBUS_CONNECTION(source) != state->bus.get()) return ticket->fail();
      --state->calls_in_flight;
      if (!reply) {
        ticket->fail();
      } else {
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        state->shown_as(id, ticket);
      }
      if (state->calls_in_flight == 0) state->early.clear();
      state->pump(state);
    };
    g_dbus_connection_call(bus.get(), kName, kPath, kInterface, "Notify", call.parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, ready_for(done), async(done));
  }

  void shown_as(guint32 id, const std::shared_ptr<Ticket>& ticket) {
    // Confirmed in time: the answer now waits for the user. A late
    // confirmation of an answered ticket still lets a click bring the
    // window forward.
    const bool in_time = ticket->awaiting_confirmation || !ticket->request.wait;
    ticket->awaiting_confirmation = false;
    ticket->server_id = id;
    shown[id] = ticket;
    shown_order.push_back(id);
    if (in_time) ticket->tell({DeliveryEvent::Kind::Shown});
    if (ticket->close_asked) close_on_server(id);
    while (shown.size() > kMaxShown && !shown_order.empty()) {
      auto oldest = shown.find(shown_order.front());
      shown_order.pop_front();
      if (oldest == shown.end()) continue;
      auto forgotten = std::move(oldest->second);
      shown.erase(oldest);
      forgotten->end(0);
    }
    // Ids closed long ago stay in the order until they reach its front.
    if (shown_order.size() > 4 * kMaxShown)
      std::erase_if(shown_order, [this](guint32 shown_id) { return !shown.contains(shown_id); });
    auto early_ones = std::exchange(early, {});
    for (auto& signal : early_ones) {
      if (signal.id == id)
        receive(std::move(signal));
      else
        early.push_back(std::move(signal));
    }
  }

  void close_on_server(guint32 id) {
    if (!bus) return;
    g_dbus_connection_call(bus.get(), kName, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  void close(DeliveryId id) {
    auto it = by_id.find(id);
    if (it == by_id.end()) return;
    auto ticket = it->second.lock();
    if (!ticket || ticket->done) return;
    ticket->close_asked = true;
    // Shown: the server closes it and says so. Still waiting to be sent:
    // it never goes out. On its way: closed once the server names it.
    if (ticket->server_id && shown.contains(*ticket->server_id)) return close_on_server(*ticket->server_id);
    auto waiting = std::find(queued.begin(), queued.end(), ticket);
    if (waiting == queued.end()) return;
    unqueued(*ticket);
    queued.erase(waiting);
    ticket->end(3);
  }

  void receive(Signal signal) {
    auto it = shown.find(signal.id);
    if (it == shown.end()) {
      // The reply to a Notify may still be on its way: keep the signal until then.
      if (calls_in_flight > 0 && early.size() < kMaxEarlySignals) early.push_back(std::move(signal));
      return;
    }
    std::shared_ptr<Ticket> ticket = it->second;
    switch (signal.kind) {
      case Signal::Kind::Token:
        ticket->token = signal.text;
        return;
      case Signal::Kind::Action: {
        DeliveryResponse response = response_for_key(signal.text, ticket->request.actions);
        if (response.kind == DeliveryResponse::Kind::None) return;
        if (ticket->activated) ticket->activated(ticket->token);
        if (response.kind == DeliveryResponse::Kind::Click)
          ticket->tell({DeliveryEvent::Kind::Click});
        else
          ticket->tell({DeliveryEvent::Kind::Action, response.text});
        // One answer to a waiting caller; one that hears each event keeps
        // hearing until the notification is closed.
        if (ticket->answered) {
          shown.erase(it);
          ticket->answer(std::move(response));
        }
        return;
      }
      case Signal::Kind::Replied: {
        // Only a notification that asked for a reply takes one, and only
        // text: a forged or oversized signal is no answer.
        auto text = reply_text(signal.text);
        if (!text || !ticket->request.reply || ticket->request.reply->action >= ticket->request.actions.size()) return;
        const std::string action = ticket->request.actions[ticket->request.reply->action].first;
        ticket->tell({DeliveryEvent::Kind::Reply, action, *text});
        if (ticket->answered) {
          shown.erase(it);
          ticket->answer({DeliveryResponse::Kind::Reply, *text});
        }
        return;
      }
      case Signal::Kind::Closed:
        shown.erase(it);
        ticket->end(signal.reason, response_for_close(signal.reason));
        return;
    }
  }

  void server_gone() {
    early.clear();
    shown_order.clear();
    for (auto& [id, ticket] : std::exchange(shown, {})) ticket->end(0);
  }
};

class FreedesktopDelivery final : public NotificationDelivery {
 public:
  explicit FreedesktopDelivery(std::unique_ptr<SoundPlayer> sound) : state_(std::make_shared<State>()) {
    state_->sound = std::move(sound);
  }
  ~FreedesktopDelivery() override { state_->shut_down(); }

  void deliver(DeliveryRequest request, std::function<void(DeliveryResponse)> answered,
               std::function<void(std::string)> activated) override {
    auto ticket = std::make_shared<Ticket>();
    ticket->request = std::move(request);
    ticket->answered = std::move(answered);
    ticket->activated = std::move(activated);
    state_->deliver(state_, std::move(ticket));
  }

  DeliveryId show(DeliveryRequest request, std::function<void(const DeliveryEvent&)> events,
                  std::function<void(std::string)> activated) override {
    auto ticket = std::make_shared<Ticket>();
    ticket->id = ++state_->last_id;
    ticket->request = std::move(request);
    // Followed until the desktop closes it.
    ticket->request.wait = true;
    ticket->events = std::move(events);
    ticket->activated = std::move(activated);
    std::erase_if(state_->by_id, [](const auto& entry) { return entry.second.expired(); });
    state_->by_id.emplace(ticket->id, ticket);
    state_->deliver(state_, ticket);
    return ticket->id;
  }

  void close(DeliveryId id) override { state_->close(id); }

  void prepare() override {
    if (!state_->bus) state_->connect(state_);
  }

  bool quiet() const override { return state_->is_quiet(); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery(std::unique_ptr<SoundPlayer> sound) {
  return std::make_unique<FreedesktopDelivery>(std::move(sound));
}

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery() {
  return make_freedesktop_delivery(make_canberra_sound());
}

}  // namespace tessivo::notifications
