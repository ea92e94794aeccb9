#include "notifications/registry.h"

#include <algorithm>

namespace tessivo::notifications {

void NotificationRegistry::add_action_types(std::vector<NotificationActionType> types) {
  for (auto& type : types) action_types_.insert_or_assign(type.id, std::move(type));
}

const NotificationActionType* NotificationRegistry::action_type(std::string_view id) const {
  auto it = action_types_.find(id);
  return it == action_types_.end() ? nullptr : &it->second;
}

void NotificationRegistry::add_listener(PageListener listener) { listeners_.push_back(std::move(listener)); }

void NotificationRegistry::remove_listener(std::string_view event, std::uint32_t channel_id) {
  std::erase_if(listeners_, [&](const PageListener& l) { return l.event == event && l.channel.id == channel_id; });
}

void NotificationRegistry::forget_webview(std::string_view webview_label) {
  std::erase_if(listeners_, [&](const PageListener& l) { return l.webview_label == webview_label; });
}

void NotificationRegistry::forget_window(std::string_view window_label) {
  std::erase_if(listeners_, [&](const PageListener& l) { return l.window_label == window_label; });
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
