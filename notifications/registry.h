// What the notification facility remembers: the action types pages have
// registered and the page listeners waiting for events. Shared by every
// command; it lives as long as the program.
#pragma once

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

class NotificationRegistry {
 public:
  // Registering an id again replaces the earlier type; types stay for the
  // program's life.
  void add_action_types(std::vector<NotificationActionType> types);
  const NotificationActionType* action_type(std::string_view id) const;

  void add_listener(PageListener listener);
  // Removes every listener with this event name and channel id; none is no error.
  void remove_listener(std::string_view event, std::uint32_t channel_id);
  void forget_webview(std::string_view webview_label);
  void forget_window(std::string_view window_label);

  // The listeners for `event`, in registration order.
  std::vector<shell::Channel> channels_for(std::string_view event) const;
  bool has_listener(std::string_view event) const;

 private:
  std::vector<PageListener> listeners_;
  std::map<std::string, NotificationActionType, std::less<>> action_types_;
};

}  // namespace tessivo::notifications
