// The delivery's own connection to the session bus: made when a
// notification first needs it and again after the bus closed it; the
// server's signals, what it can show, and its coming and going.
#include <string_view>

#include "notifications/freedesktop/delivery_state.h"
#include "shell/glib/callback.h"
#include "shell/glib/guard.h"

namespace tessivo::notifications::detail {

using glib::Owned;

// A connection of the delivery's own to the session bus, not the
// process's shared one: the bus closes a connection that sends it what
// it will not take, and the shared connection ends the process when it
// is closed. This one is simply made again for the next notification.
void State::connect(const std::shared_ptr<State>& self) {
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

void State::on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  static_cast<State*>(data)->closed();
}

// The bus closed the connection: what it showed is out of reach.
void State::closed() {
  drop_bus();
  calls_in_flight = 0;
  server_gone();
  if (!queued.empty()) connect(shared_from_this());
}

void State::fail_queued() {
  for (auto& ticket : std::exchange(queued, {})) ticket->fail();
  queued_picture_bytes = 0;
}

void State::listen(const std::shared_ptr<State>& self) {
  // Subscribed before any Notify, so that no signal of ours is missed.
  using Weak = std::weak_ptr<State>;
  auto on_signal = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                       GVariant* parameters, gpointer data) {
    auto state = glib::held<Weak>(data).lock();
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
    subscriptions.push_back(glib::Subscription::subscribe(bus.get(), kName, kInterface, member, kPath, on_signal,
                                                          glib::hold(Weak(self)), G_DBUS_SIGNAL_FLAGS_NONE, nullptr,
                                                          &glib::release<Weak>));
  }
  // A server that goes away takes its notifications with it; its
  // successor numbers them anew.
  // Another server may take the name: what it can show is asked anew.
  watch = g_bus_watch_name_on_connection(
      bus.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        auto state = glib::held<Weak>(data).lock();
        if (!state || owner == state->server_owner) return;
        state->server_owner = owner;
        // Unless the first answer is still on its way (it will be this
        // server's), ask this server.
        if (state->have_capabilities) state->ask_capabilities(state);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto state = glib::held<Weak>(data).lock();
        if (!state) return;
        state->server_owner.clear();
        state->server_gone();
      },
      glib::hold(Weak(self)), &glib::release<Weak>);
}

void State::ask_capabilities(const std::shared_ptr<State>& self) {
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

void State::drop_bus() {
  if (!bus) return;
  quiet.reset();
  g_signal_handlers_disconnect_by_data(bus.get(), this);
  subscriptions.clear();
  if (watch) g_bus_unwatch_name(std::exchange(watch, 0));
  bus.reset();
  have_capabilities = false;
}

}  // namespace tessivo::notifications::detail
