/*
 * Keeps action types by id and page listeners in registration order, both held to limits on
 * entries and bytes. Additions charge a running byte total and drop from the old end until both
 * limits hold; removals give the same amount back. Events are matched to listeners by name, in the
 * order they registered.
 */
#include "notifications/registry.h"

#include <algorithm>

namespace tessivo::notifications {

namespace {

// The text a type or a listener holds, which is what can grow.
std::size_t footprint(const NotificationActionType& type) {
  // Absent optional texts count as nothing: id "reply" with one action "ok" titled "OK" and no
  // input texts comes to 5 + 2 + 2 = 9.
  std::size_t bytes = type.id.size() + type.hidden_previews_body_placeholder.value_or("").size();
  for (const auto& a : type.actions)
    bytes += a.id.size() + a.title.size() + a.input_button_title.value_or("").size() +
             a.input_placeholder.value_or("").size();
  return bytes;
}

std::size_t footprint(const PageListener& l) {
  return l.event.size() + l.webview_label.size() + l.window_label.size() + l.channel.webview_label.size() +
         l.channel.page.size();
}

}  // namespace

void NotificationRegistry::add_action_types(std::vector<NotificationActionType> types) {
  for (auto& type : types) {
    // The old entry leaves the total, the map and the order together; emplace would not overwrite
    // it, and a second copy of its id in the order would later name an entry already evicted.
    if (auto old = action_types_.find(type.id); old != action_types_.end()) {
      type_bytes_ -= footprint(old->second);
      action_types_.erase(old);
      std::erase(type_order_, type.id);
    }
    // Measured before the move below empties its strings.
    type_bytes_ += footprint(type);
    type_order_.push_back(type.id);
    std::string id = type.id;
    action_types_.emplace(std::move(id), std::move(type));
    // A type that alone exceeds the byte limit evicts all older ones, then itself.
    while (!type_order_.empty() && (action_types_.size() > kMaxActionTypes || type_bytes_ > kMaxActionTypeBytes)) {
      auto oldest = action_types_.find(type_order_.front());
      type_bytes_ -= footprint(oldest->second);
      action_types_.erase(oldest);
      type_order_.pop_front();
    }
  }
}

// The pointer is into the map and lasts until that id is replaced or evicted.
const NotificationActionType* NotificationRegistry::action_type(std::string_view id) const {
  auto it = action_types_.find(id);
  return it == action_types_.end() ? nullptr : &it->second;
}

void NotificationRegistry::add_listener(PageListener listener) {
  listener_bytes_ += footprint(listener);
  listeners_.push_back(std::move(listener));
  while (!listeners_.empty() && (listeners_.size() > kMaxListeners || listener_bytes_ > kMaxListenerBytes)) {
    listener_bytes_ -= footprint(listeners_.front());
    listeners_.pop_front();
  }
}

void NotificationRegistry::remove_listeners_if(const std::function<bool(const PageListener&)>& gone) {
  std::erase_if(listeners_, [&](const PageListener& l) {
    if (!gone(l)) return false;
    // Subtracted while the listener is still intact, before erase_if moves others over it.
    listener_bytes_ -= footprint(l);
    return true;
  });
}

void NotificationRegistry::remove_listener(std::string_view event, std::uint32_t channel_id) {
  remove_listeners_if([&](const PageListener& l) { return l.event == event && l.channel.id == channel_id; });
}

void NotificationRegistry::forget_webview(std::string_view webview_label) {
  remove_listeners_if([&](const PageListener& l) { return l.webview_label == webview_label; });
}

void NotificationRegistry::forget_window(std::string_view window_label) {
  remove_listeners_if([&](const PageListener& l) { return l.window_label == window_label; });
}

std::vector<shell::Channel> NotificationRegistry::channels_for(std::string_view event) const {
  std::vector<shell::Channel> channels;
  for (const auto& l : listeners_)
    if (l.event == event) channels.push_back(l.channel);
  return channels;
}

bool NotificationRegistry::has_listener(std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const PageListener& l) { return l.event == event; });
}

}  // namespace tessivo::notifications
