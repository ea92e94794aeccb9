// Notifications through the desktop's notification service on the session
// bus. Everything is asynchronous on the main loop: a notification waiting
// for the user is an entry in a table keyed by the server's id, resolved by
// the server's signals; no thread waits for anything.
#include <canberra.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "notifications/freedesktop/delivery.h"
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

class CanberraSound final : public SoundPlayer {
 public:
  ~CanberraSound() override {
    if (context_) ca_context_destroy(context_);
  }
  void play(const std::string& name) override {
    if (!context_ && ca_context_create(&context_) != CA_SUCCESS) context_ = nullptr;
    if (context_) ca_context_play(context_, 0, CA_PROP_EVENT_ID, name.c_str(), nullptr);
  }

 private:
  ca_context* context_ = nullptr;
};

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

class FreedesktopDelivery final : public NotificationDelivery {
 public:
  explicit FreedesktopDelivery(std::unique_ptr<SoundPlayer> sound) : state_(std::make_shared<State>()) {
    state_->sound = std::move(sound);
  }
  ~FreedesktopDelivery() override { state_->shut_down(); }

  void deliver(DeliveryRequest request, std::function<void(DeliveryResponse)> answered,
               std::function<void(std::string)> activated) override {
    auto ticket = std::make_shared<Ticket>(Ticket{std::move(request), std::move(answered), std::move(activated)});
    state_->deliver(state_, std::move(ticket));
  }

 private:
  struct Ticket {
    DeliveryRequest request;
    std::function<void(DeliveryResponse)> answered;
    std::function<void(std::string)> activated;
    std::string token;
    bool awaiting_confirmation = false;
    gint64 confirm_by = 0;  // monotonic, µs
    bool done = false;

    void answer(DeliveryResponse response) {
      awaiting_confirmation = false;
      if (done) return;
      done = true;
      if (answered) std::exchange(answered, nullptr)(std::move(response));
    }
  };

  struct Signal {
    enum class Kind { Action, Closed, Token } kind;
    guint32 id;
    std::string text;
    guint32 reason;
  };

  struct State : std::enable_shared_from_this<State> {
    std::unique_ptr<SoundPlayer> sound;
    Owned<GDBusConnection> bus;
    bool connecting = false;
    std::deque<std::shared_ptr<Ticket>> queued;  // until the bus is there and a call is free
    std::vector<guint> subscriptions;
    guint watch = 0;
    bool have_capabilities = false;
    bool markup = false;
    bool sound_hint = false;
    std::optional<Attribution> attribution;
    std::map<guint32, std::shared_ptr<Ticket>> shown;  // by the server's id
    std::deque<guint32> shown_order;                   // ids of `shown`, oldest first (some may be gone)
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
      drop_bus();
    }

    void drop_bus() {
      if (!bus) return;
      g_signal_handlers_disconnect_by_data(bus.get(), this);
      for (guint s : std::exchange(subscriptions, {})) g_dbus_connection_signal_unsubscribe(bus.get(), s);
      if (watch) g_bus_unwatch_name(std::exchange(watch, 0));
      bus.reset();
      have_capabilities = false;
    }

    void deliver(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket) {
      if (!attribution) attribution = attribute(ticket->request.identity);
      if (ticket->request.wait) {
        // The answer is none when the desktop does not confirm in time.
        ticket->awaiting_confirmation = true;
        ticket->confirm_by = g_get_monotonic_time() + gint64{kConfirmationMs} * 1000;
        confirming.push_back(ticket);
        arm_confirmation_timer(self);
      }
      queued.push_back(std::move(ticket));
      if (queued.size() > kMaxQueued) {
        queued.front()->answer({});
        queued.pop_front();
      }
      if (!bus) return connect(self);
      pump(self);
    }

    // Sends what waits, as far as the calls under way leave room.
    void pump(const std::shared_ptr<State>& self) {
      while (bus && have_capabilities && calls_in_flight < kMaxCallsInFlight && !queued.empty()) {
        auto ticket = std::move(queued.front());
        queued.pop_front();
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
        if (ticket && ticket->awaiting_confirmation) ticket->answer({});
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
      for (auto& ticket : std::exchange(queued, {})) ticket->answer({});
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
        } else {
          return;
        }
        glib::guarded([&] { state->receive(std::move(signal)); });
      };
      for (const char* member : {"ActionInvoked", "NotificationClosed", "ActivationToken"}) {
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus.get(), kName, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
            new std::weak_ptr<State>(self), free_weak));
      }
      // A server that goes away takes its notifications with it; its
      // successor numbers them anew.
      watch = g_bus_watch_name_on_connection(
          bus.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
          +[](GDBusConnection*, const gchar*, gpointer data) {
            if (auto state = static_cast<std::weak_ptr<State>*>(data)->lock()) state->server_gone();
          },
          weak, free_weak);
    }

    void ask_capabilities(const std::shared_ptr<State>& self) {
      std::weak_ptr<State> weak = self;
      auto done = [weak](GObject* source, GAsyncResult* result) {
        auto state = weak.lock();
        Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        if (!state) return;
        if (reply) {
          GVariantIter* raw = nullptr;
          g_variant_get(reply.get(), "(as)", &raw);
          Owned<GVariantIter> iter(raw);
          const gchar* capability = nullptr;
          while (g_variant_iter_loop(iter.get(), "&s", &capability)) {
            if (g_str_equal(capability, "body-markup")) state->markup = true;
            if (g_str_equal(capability, "sound")) state->sound_hint = true;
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
      const DeliveryRequest& r = ticket->request;
      GVariantBuilder actions;
      g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
      for (const auto& key : action_keys(r.actions)) g_variant_builder_add(&actions, "s", key.c_str());

      GVariantBuilder hints;
      g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
      if (attribution->known)
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(r.identity.c_str()));
      if (auto sound = sound_theme_name(r.sound)) {
        // Heard either way: through the server when it plays sounds, else here.
        if (sound_hint)
          g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound->c_str()));
        else if (this->sound)
          this->sound->play(*sound);
      }

      const std::string body = markup ? glib::take_string(g_markup_escape_text(r.body.c_str(), -1)) : r.body;
      GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Tessivo", 0u, attribution->icon.c_str(),
                                           r.title.c_str(), body.c_str(), &actions, &hints, -1);

      ++calls_in_flight;
      std::weak_ptr<State> weak = self;
      auto done = [weak, ticket](GObject* source, GAsyncResult* result) {
        auto state = weak.lock();
        Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        if (!state) return;
        // A call of a connection the bus has since closed: its notification is gone with it.
        if (G_DBUS_CONNECTION(source) != state->bus.get()) return ticket->answer({});
        --state->calls_in_flight;
        if (!reply) {
          ticket->answer({});
        } else {
          guint32 id = 0;
          g_variant_get(reply.get(), "(u)", &id);
          state->shown_as(id, ticket);
        }
        if (state->calls_in_flight == 0) state->early.clear();
        state->pump(state);
      };
      g_dbus_connection_call(bus.get(), kName, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, ready_for(done), async(done));
    }

    void shown_as(guint32 id, const std::shared_ptr<Ticket>& ticket) {
      // Confirmed in time: the answer now waits for the user. A late
      // confirmation of an answered ticket still lets a click bring the
      // window forward.
      ticket->awaiting_confirmation = false;
      shown[id] = ticket;
      shown_order.push_back(id);
      while (shown.size() > kMaxShown && !shown_order.empty()) {
        auto oldest = shown.find(shown_order.front());
        shown_order.pop_front();
        if (oldest == shown.end()) continue;
        auto forgotten = std::move(oldest->second);
        shown.erase(oldest);
        forgotten->answer({});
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
          if (response.kind != DeliveryResponse::Kind::None && ticket->activated) ticket->activated(ticket->token);
          shown.erase(it);
          ticket->answer(std::move(response));
          return;
        }
        case Signal::Kind::Closed:
          shown.erase(it);
          ticket->answer(response_for_close(signal.reason));
          return;
      }
    }

    void server_gone() {
      early.clear();
      shown_order.clear();
      for (auto& [id, ticket] : std::exchange(shown, {})) ticket->answer({});
    }
  };

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<SoundPlayer> make_canberra_sound() { return std::make_unique<CanberraSound>(); }

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery(std::unique_ptr<SoundPlayer> sound) {
  return std::make_unique<FreedesktopDelivery>(std::move(sound));
}

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery() {
  return make_freedesktop_delivery(make_canberra_sound());
}

}  // namespace tessivo::notifications
