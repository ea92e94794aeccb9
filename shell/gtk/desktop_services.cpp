/*
 * Shows a tray icon while the session bus has a host for one, and sends the dock a count for the
 * program's launcher entry. For the tray, the watcher's name appearing on the bus leads to a
 * question about a registered host, and the answer goes through set_available(), which makes the
 * icon and then tells the listeners. The icon needs both a host and the options from show(), and
 * these may come in either order. The count goes out as a bus signal, and the latest one is held
 * back until the connection is there. Bus calls are asynchronous and carry a bare pointer to their
 * object, so both destructors cancel what is pending.
 */
#include "shell/gtk/desktop_services.h"

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "shell/glib/guard.h"

namespace tessivo::shell::gtk {

using glib::Owned;

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The library's enums (app-indicator.h), stable since its first release.
constexpr int kCategoryCommunications = 1;
constexpr int kStatusActive = 1;
constexpr int kStatusAttention = 2;

}  // namespace

// libayatana-appindicator, loaded when a tray first appears: on a desktop
// without one, neither it nor the libraries it brings are ever mapped.
struct Tray::Library {
  // Declared by hand, with GObject for the indicator's own type. dlsym gives only an address, so a
  // signature that differs from the library's would still compile and then fail at the call.
  GObject* (*create)(const gchar* id, const gchar* icon, int category) = nullptr;
  void (*set_status)(GObject*, int) = nullptr;
  void (*set_title)(GObject*, const gchar*) = nullptr;
  void (*set_menu)(GObject*, GtkMenu*) = nullptr;
  void (*set_secondary_activate_target)(GObject*, GtkWidget*) = nullptr;
  void (*set_attention_icon_full)(GObject*, const gchar*, const gchar*) = nullptr;
  void (*set_icon_theme_path)(GObject*, const gchar*) = nullptr;  // where there is one

  // Once; nothing when the library is not installed. Never unloaded: it
  // registers GObject types.
  static const Library* load() {
    // The result of the first call is kept, null included: a library installed while the program
    // runs is found at the next start.
    static const Library* loaded = [] () -> const Library* {
      void* handle = ::dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
      if (!handle) return nullptr;
      static Library library;
      auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        return function != nullptr;
      };
      // One missing function makes the whole library count as absent, so callers check only the
      // pointer to the library, not each function in it.
      const bool complete = find(library.create, "app_indicator_new") &&
                            find(library.set_status, "app_indicator_set_status") &&
                            find(library.set_title, "app_indicator_set_title") &&
                            find(library.set_menu, "app_indicator_set_menu") &&
                            find(library.set_secondary_activate_target, "app_indicator_set_secondary_activate_target") &&
                            find(library.set_attention_icon_full, "app_indicator_set_attention_icon_full");
      // Left out of `complete`: without this function the tray still works, and make_icon() tests
      // the pointer before using it.
      find(library.set_icon_theme_path, "app_indicator_set_icon_theme_path");
      return complete ? &library : nullptr;
    }();
    return loaded;
  }
};

// Cancelling comes first, as the reply to ask_for_host() holds this pointer. The indicator is let
// go before the menu it was given is destroyed.
Tray::~Tray() {
  if (cancel_) g_cancellable_cancel(cancel_.get());
  host_signal_.end();
  if (watch_) g_bus_unwatch_name(watch_);
  indicator_.reset();
  if (menu_) gtk_widget_destroy(menu_.get());
}

// Only the first call starts the watch. A listener added later is not told the present state; it
// hears the next change.
void Tray::watch(std::function<void(bool)> changed) {
  listeners_.push_back(std::move(changed));
  if (watch_) return;
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished,
                            this, nullptr);
}

void Tray::on_appeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  self->bus_ = glib::ref(connection);
  // A panel may register its host after the watcher appeared.
  self->host_signal_ = glib::Subscription::subscribe(
      connection, owner, kWatcher, "StatusNotifierHostRegistered", kWatcherPath,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
        static_cast<Tray*>(data)->set_available(true);
      },
      self);
  self->ask_for_host();
}

void Tray::ask_for_host() {
  // At most one question counts: when the watcher restarts, the reply about the earlier one must
  // not decide the state.
  if (cancel_) g_cancellable_cancel(cancel_.get());
  cancel_.reset(g_cancellable_new());
  g_dbus_connection_call(
      bus_.get(), kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, cancel_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        Owned<GError> error;
        Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
        // Must come before any use of `data`: after a cancel from the destructor the tray is gone.
        // Other errors, such as no reply within the 5000 ms, go on and count as no host.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        bool registered = false;
        if (reply) {
          // Through varargs: a plain pointer, not the Out helper.
          GVariant* held = nullptr;
          g_variant_get(reply.get(), "(v)", &held);
          Owned<GVariant> value(held);
          // The property arrives in a variant that could hold any type, and g_variant_get_boolean
          // accepts only a boolean.
          registered = value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                       g_variant_get_boolean(value.get());
        }
        static_cast<Tray*>(data)->set_available(registered);
      },
      this);
}

// GIO also calls this when the name has no owner as the watch starts. The indicator is kept, so a
// watcher that returns finds the same icon and menu.
void Tray::on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  self->host_signal_.end();
  self->set_available(false);
}

void Tray::set_available(bool available) {
  // A tray that cannot show our icon (the library is not installed) is no tray.
  if (available) library_ = Library::load();
  available = available && library_;
  // The signal and the reply may both report a host; listeners hear of it once.
  if (available == available_) return;
  available_ = available;
  if (available) make_icon();
  for (const auto& listener : listeners_) glib::guarded([&] { listener(available); });
}

void Tray::show(const TrayOptions& options, std::function<void(std::string_view)> chosen) {
  options_ = options;
  chosen_ = std::move(chosen);
  if (available_) make_icon();
}

void Tray::make_icon() {
  if (!options_ || !library_) return;
  // Built once; later calls only set the status again. The menu's items read `chosen_` when
  // activated, so a new callback from show() reaches the existing menu.
  if (!indicator_) {
    indicator_.reset(library_->create(options_->id.c_str(), options_->icon.c_str(), kCategoryCommunications));
    if (!indicator_) return;
    library_->set_title(indicator_.get(), options_->title.c_str());
    // Hosts find the icon by its name in their icon theme, where only an
    // installed copy put it; else the place is drawn empty.
    if (library_->set_icon_theme_path && icon_folder_)
      if (const std::string folder = icon_folder_(); !folder.empty())
        library_->set_icon_theme_path(indicator_.get(), folder.c_str());
    library_->set_attention_icon_full(indicator_.get(), options_->icon.c_str(), options_->title.c_str());
    menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    GtkWidget* first = nullptr;
    for (const auto& [id, label] : options_->items) {
      GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
      // The item owns a copy of its id, as show() may replace `options_` while the menu lives.
      g_object_set_data_full(G_OBJECT(item), "tessivo-item", g_strdup(id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                         auto* self = static_cast<Tray*>(data);
                         const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tessivo-item"));
                         if (self->chosen_ && id) glib::guarded([&] { self->chosen_(id); });
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
      // The first option is also what a middle click activates, so the order of the options
      // matters.
      if (!first) first = item;
    }
    gtk_widget_show_all(menu_.get());
    library_->set_menu(indicator_.get(), GTK_MENU(menu_.get()));
    // The item has no activation of its own (a click opens its menu): a
    // middle click, where hosts send one, shows the window.
    if (first) library_->set_secondary_activate_target(indicator_.get(), first);
  }
  // Applies an attention state that was set before there was an indicator.
  library_->set_status(indicator_.get(), attention_ ? kStatusAttention : kStatusActive);
}

void Tray::set_attention(bool attention) {
  attention_ = attention;
  if (indicator_) library_->set_status(indicator_.get(), attention ? kStatusAttention : kStatusActive);
}

DockBadge::DockBadge(std::string desktop_id) : desktop_id_(std::move(desktop_id)), cancel_(g_cancellable_new()) {}

DockBadge::~DockBadge() { g_cancellable_cancel(cancel_.get()); }

void DockBadge::set_badge(const Badge& badge) {
  if (bus_) {
    send(badge);
    // Outside any dispatch: the event loop is over, and so is the program.
    if (g_main_depth() == 0) flush();
    return;
  }
  // Only the latest is kept: counts of 3 and then 5 before the bus answers send just 5.
  waiting_ = badge;
  if (asked_) return;
  asked_ = true;
  // GIO's shared connection to the session bus, which the tray's watch has
  // usually opened already.
  g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), on_bus, this);
}

void DockBadge::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  Owned<GError> error;
  Owned<GDBusConnection> bus(g_bus_get_finish(result, glib::out(error)));
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<DockBadge*>(data);
  if (!bus) {
    // Asked again at the next change: the bus may come back.
    self->asked_ = false;
    g_warning("the dock's count: no session bus: %s", glib::message(error).c_str());
    return;
  }
  self->bus_ = std::move(bus);
  if (auto waiting = std::exchange(self->waiting_, std::nullopt)) self->send(*waiting);
}

// An absent count is sent as 0 with count-visible false, which takes an earlier number away; a
// count of 3 is sent as 3 and visible. The urgent flag is independent of the count. Creating the
// signal's value consumes the builder, so nothing is left to free.
void DockBadge::send(const Badge& badge) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  const std::uint64_t count = badge.count.value_or(0);
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(count)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(badge.flag));
  const std::string uri = "application://" + desktop_id_;
  Owned<GError> error;
  if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, "/", "com.canonical.Unity.LauncherEntry", "Update",
                                     g_variant_new("(sa{sv})", uri.c_str(), &properties), glib::out(error)))
    g_warning("the dock's count: %s", glib::message(error).c_str());
}

// Emitting only queues the signal; this blocks until it is written out. Without a connection it
// does nothing.
void DockBadge::flush() {
  if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

}  // namespace tessivo::shell::gtk
