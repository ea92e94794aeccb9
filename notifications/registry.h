// What the notification facility remembers: the action types pages have
// registered and the page listeners waiting for events. Shared by every
// command; it lives as long as the program.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/options.h"
#include "shell/bridge/invocation.h"

namespace tessivo::notifications {

struct PageListener {
  std::string event;
  std::string webview_label;
  std::string window_label;
  shell::Channel channel;
};

// What the registry keeps is bounded, oldest first, so that pages that keep
// registering cannot grow the program: action types (a page re-registers
// its own on every load) and listeners, each to so many entries and so many
// bytes of text. Past either bound the oldest entry goes.
inline constexpr std::size_t kMaxActionTypes = 256;
inline constexpr std::size_t kMaxActionTypeBytes = 1024 * 1024;
inline constexpr std::size_t kMaxListeners = 256;
inline constexpr std::size_t kMaxListenerBytes = 64 * 1024;

class NotificationRegistry {
 public:
  // Registering an id again replaces the earlier type and makes it the
  // newest; the oldest go past the bounds above.
  void add_action_types(std::vector<NotificationActionType> types);
  const NotificationActionType* action_type(std::string_view id) const;

  // The oldest go past the bounds above.
  void add_listener(PageListener listener);
  // Removes every listener with this event name and channel id; none is no error.
  void remove_listener(std::string_view event, std::uint32_t channel_id);
  void forget_webview(std::string_view webview_label);
  void forget_window(std::string_view window_label);

  // The listeners for `event`, in registration order.
  std::vector<shell::Channel> channels_for(std::string_view event) const;
  bool has_listener(std::string_view event) const;

 private:
  void remove_listeners_if(const std::function<bool(const PageListener&)>& gone);

  std::deque<PageListener> listeners_;
  std::size_t listener_bytes_ = 0;
  std::map<std::string, NotificationActionType, std::less<>> action_types_;
  std::deque<std::string> type_order_;  // ids of action_types_, oldest first
  std::size_t type_bytes_ = 0;
};

}  // namespace tessivo::notifications
