// Whether the desktop asks for quiet (do not disturb), followed live:
// GNOME's org.gnome.desktop.notifications show-banners (through the
// Settings portal, else GSettings where its schema is installed) and KDE's
// Inhibited property of the notification server.
#pragma once

#include <gio/gio.h>

#include <string>

#include "shell/glib/owned.h"
#include "shell/glib/subscription.h"

namespace tessivo::notifications {

class QuietWatch {
 public:
  // On `bus`, the delivery's connection. Nothing waits: until the desktop
  // answers, it is not quiet.
  explicit QuietWatch(GDBusConnection* bus);
  ~QuietWatch();
  QuietWatch(const QuietWatch&) = delete;
  QuietWatch& operator=(const QuietWatch&) = delete;

  bool quiet() const { return !banners_ || inhibited_; }

 private:
  static void on_inhibited_read(GObject*, GAsyncResult*, gpointer);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer);
  static void on_gsettings_changed(GSettings*, const char*, gpointer);
  void follow_gsettings();
  void read_inhibited();
  // Sets what the desktop says, telling tests when quiet starts or ends.
  void set(bool& which, bool value);

  glib::Owned<GDBusConnection> bus_;
  glib::Owned<GCancellable> cancel_;
  glib::Subscription portal_signal_;
  glib::Subscription server_signal_;
  guint server_watch_ = 0;
  std::string server_owner_;  // its unique name, while it has one
  glib::Owned<GSettings> settings_;
  bool banners_ = true;
  bool inhibited_ = false;
};

}  // namespace tessivo::notifications
