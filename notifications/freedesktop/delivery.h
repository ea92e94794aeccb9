// Delivery through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with GIO.
#pragma once

#include <memory>
#include <string>

#include "notifications/delivery.h"

namespace tessivo::notifications {

// Plays a sound-theme sound, for servers that play none themselves.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void play(const std::string& theme_name) = 0;
};

// Through libcanberra, which follows the desktop's sound theme.
std::unique_ptr<SoundPlayer> make_canberra_sound();

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery(std::unique_ptr<SoundPlayer> sound);
// The same, with sounds played through libcanberra.
std::unique_ptr<NotificationDelivery> make_freedesktop_delivery();

}  // namespace tessivo::notifications
