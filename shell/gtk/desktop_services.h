// The freedesktop services a program that lives on in the background
// speaks to, on the session bus: the tray (StatusNotifierItem, through
// libayatana-appindicator, loaded only once a tray host is on the bus) and
// the dock's badge (the LauncherEntry signal that docks and task managers
// draw).
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/glib/subscription.h"
#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

class Tray final : public TrayIcon {
 public:
  // `icon_folder` names, when the icon is first shown, a folder that holds
  // the icon by its name as an icon theme would (see GtkPlatform): the tray's
  // host looks there too, so that a copy never installed has an icon.
  explicit Tray(std::function<std::string()> icon_folder) : icon_folder_(std::move(icon_folder)) {}
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Watches the bus for a StatusNotifierWatcher with a host registered;
  // `changed` hears whenever that changes.
  void watch(std::function<void(bool available)> changed) override;
  // The icon, shown whenever a tray is there.
  void show(const TrayOptions& options, std::function<void(std::string_view item)> chosen) override;
  void set_attention(bool attention) override;

 private:
  struct Library;
  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer);
  static void on_vanished(GDBusConnection*, const gchar*, gpointer);
  void ask_for_host();
  void set_available(bool available);
  void make_icon();

  std::function<std::string()> icon_folder_;
  std::vector<std::function<void(bool)>> listeners_;
  guint watch_ = 0;
  glib::Subscription host_signal_;
  glib::Owned<GDBusConnection> bus_;
  glib::Owned<GCancellable> cancel_;
  bool available_ = false;
  std::optional<TrayOptions> options_;
  std::function<void(std::string_view)> chosen_;
  const Library* library_ = nullptr;
  glib::Owned<GObject> indicator_;
  glib::Owned<GtkWidget> menu_;  // its floating reference sunk
  bool attention_ = false;
};

// The count on the program's launcher in docks (com.canonical.Unity.LauncherEntry).
// Nothing waits: the session bus is asked for without blocking, and what
// was set meanwhile goes when it answers (the latest only).
// Once the event loop has ended, each change is flushed to the bus at once:
// the process is about to end.
class DockBadge final : public Dock {
 public:
  explicit DockBadge(std::string desktop_id);
  ~DockBadge() override;
  DockBadge(const DockBadge&) = delete;
  DockBadge& operator=(const DockBadge&) = delete;

  void set_badge(const Badge& badge) override;
  // Sends what is queued.
  void flush();

 private:
  static void on_bus(GObject*, GAsyncResult*, gpointer);
  void send(const Badge& badge);

  std::string desktop_id_;
  glib::Owned<GDBusConnection> bus_;
  glib::Owned<GCancellable> cancel_;
  bool asked_ = false;
  std::optional<Badge> waiting_;  // set before the bus answered
};

}  // namespace tessivo::shell::gtk
