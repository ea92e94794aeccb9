// What the delivery does with each notification: queued, sent, confirmed,
// answered, replaced and closed.
#include "notifications/freedesktop/delivery_state.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>

#include "notifications/freedesktop_mapping.h"

namespace tessivo::notifications::detail {

using glib::Owned;

void State::shut_down() {
  confirm_timer.stop();
  confirming.clear();
  shown.clear();
  shown_order.clear();
  by_id.clear();
  drop_bus();
}

void State::submit(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket) {
  if (!attribution) attribution = attribute(ticket->request.identity);
  if (ticket->events) {
    // It fails when the desktop does not confirm it in time.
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

// Sends what waits, as far as the calls under way leave room.
void State::pump(const std::shared_ptr<State>& self) {
  while (bus && have_capabilities && calls_in_flight < kMaxCallsInFlight && !queued.empty()) {
    auto ticket = std::move(queued.front());
    queued.pop_front();
    unqueued(*ticket);
    send(self, std::move(ticket));
  }
}

// Every notification waits the same time, so the oldest is always the
// next one due.
void State::arm_confirmation_timer(const std::shared_ptr<State>& self) {
  if (confirm_timer.waiting()) return;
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
  confirm_timer.start(static_cast<guint>(wait_ms), [weak = std::weak_ptr<State>(self)] {
    if (auto state = weak.lock()) state->answer_unconfirmed(state);
  });
}

void State::answer_unconfirmed(const std::shared_ptr<State>& self) {
  const gint64 now = g_get_monotonic_time();
  while (!confirming.empty()) {
    auto ticket = confirming.front().lock();
    if (ticket && ticket->awaiting_confirmation && ticket->confirm_by > now) break;
    confirming.pop_front();
    if (ticket && ticket->awaiting_confirmation) ticket->fail();
  }
  arm_confirmation_timer(self);
}

Attribution State::attribute(const std::string& identity) {
  Attribution a;
  Owned<GDesktopAppInfo> info(g_desktop_app_info_new((identity + ".desktop").c_str()));
  if (!info) return a;
  a.known = true;
  if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()))) a.icon = glib::take_string(g_icon_to_string(icon));
  if (a.icon.empty()) a.icon = identity;
  return a;
}

void State::send(const std::shared_ptr<State>& self, std::shared_ptr<Ticket> ticket) {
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

void State::shown_as(guint32 id, const std::shared_ptr<Ticket>& ticket) {
  // Confirmed in time: what happens next is the user's. A late
  // confirmation of a notification that failed still lets a click bring
  // the window forward.
  ticket->awaiting_confirmation = false;
  ticket->server_id = id;
  shown[id] = ticket;
  shown_order.push_back(id);
  ticket->tell({DeliveryEvent::Kind::Shown});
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

void State::close_on_server(guint32 id) {
  if (!bus) return;
  glib::tell(bus.get(), kName, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), kCallTimeoutMs);
}

void State::close(DeliveryId id) {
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

void State::receive(Signal signal) {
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
      return;
    }
    case Signal::Kind::Replied: {
      // Only a notification that asked for a reply takes one, and only
      // text: a forged or oversized signal is no answer.
      auto text = reply_text(signal.text);
      if (!text || !ticket->request.reply || ticket->request.reply->action >= ticket->request.actions.size()) return;
      const std::string action = ticket->request.actions[ticket->request.reply->action].first;
      ticket->tell({DeliveryEvent::Kind::Reply, action, *text});
      return;
    }
    case Signal::Kind::Closed:
      shown.erase(it);
      ticket->end(signal.reason, closed_by_user(signal.reason));
      return;
  }
}

void State::server_gone() {
  early.clear();
  shown_order.clear();
  for (auto& [id, ticket] : std::exchange(shown, {})) ticket->end(0);
}

}  // namespace tessivo::notifications::detail
