// The Notify call of org.freedesktop.Notifications for one request, as the
// server at hand takes it: what it can show (its capabilities) decides the
// body's escaping, the sound, the picture and typed replies.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "notifications/delivery.h"

namespace tessivo::notifications {

struct ServerCapabilities {
  bool markup = false;        // body-markup: the body is markup, so the page's text is escaped
  bool sound = false;         // sound: the server plays sound-theme names itself
  bool inline_reply = false;  // inline-reply: KDE's typed replies in the notification
  bool inhibitions = false;   // inhibitions: do-not-disturb is its Inhibited property
};

struct NotifyCall {
  // Notify's parameters, "(susssasa{sv}i)", floating.
  GVariant* parameters = nullptr;
  // A sound-theme name the program plays itself (the server plays none).
  std::optional<std::string> sound_here;
};

// `icon`: the application's icon name; `desktop_entry`: its desktop id, or
// empty when the desktop has none for it; `replaces_id`: the server's id
// of the notification this one replaces, or 0; `quiet`: the desktop asks
// for no sound.
NotifyCall notify_call(const DeliveryRequest& request, const ServerCapabilities& server, const std::string& icon,
                       const std::string& desktop_entry, guint32 replaces_id, bool quiet);

}  // namespace tessivo::notifications
