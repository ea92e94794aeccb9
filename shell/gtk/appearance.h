// The desktop's light or dark style, followed live: the XDG Settings
// portal's org.freedesktop.appearance color-scheme, else GNOME's own
// setting. The window's widgets take the theme's dark variant when the
// desktop asks for dark, and the engine hands the same preference to pages
// as prefers-color-scheme.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/glib/desktop_settings.h"
#include "shell/glib/owned.h"
#include "shell/glib/subscription.h"
#include "shell/glib/timeout.h"

namespace tessivo::shell::gtk {

// True for dark, false for light, nothing for no preference. From the
// portal's value: a "u", 0 none, 1 dark, 2 light, as ReadOne gives it, or
// inside one more variant, as the older Read does. Anything else is no
// preference.
std::optional<bool> dark_from_portal(GVariant* value);
// From GNOME's org.gnome.desktop.interface color-scheme: "prefer-dark",
// "prefer-light", "default".
std::optional<bool> dark_from_gnome(std::string_view value);

// GNOME's interface settings when `source` has the schema with its
// color-scheme key; nothing otherwise (g_settings_new would abort).
glib::Owned<GSettings> gnome_interface_settings(GSettingsSchemaSource* source);

class Appearance {
 public:
  static constexpr guint kSpacingMs = 250;

  // `changed` hears the desktop's preference when it is first known and
  // whenever it changes: a change at once, then at most one every
  // kSpacingMs, the latest (restyling the window costs some 30 ms, and
  // anyone on the session bus can send the portal's signal in a loop).
  // Nothing waits: the portal is asked on the bus without blocking, and
  // nothing is heard until it answers.
  explicit Appearance(std::function<void(std::optional<bool> dark)> changed);
  ~Appearance();
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult*, gpointer);
  static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                 gpointer);
  static void on_gnome_changed(GSettings*, const char*, gpointer);
  void follow_gnome();
  void tell(std::optional<bool> dark);
  void apply();

  std::function<void(std::optional<bool>)> changed_;
  glib::Owned<GCancellable> cancellable_;
  glib::Subscription subscription_;
  glib::Owned<GSettings> gnome_;
  bool told_ = false;
  std::optional<bool> dark_;     // the latest the desktop said
  std::optional<bool> applied_;  // what `changed_` heard last
  glib::Timeout spacing_;
};

// Follows the desktop's style in the toolkit's settings: dark asks for the
// theme's dark variant, light for its usual look, and no preference leaves
// what the toolkit had of its own (the user's GTK settings).
std::unique_ptr<Appearance> follow_desktop_style();

}  // namespace tessivo::shell::gtk
