#include "notifications/freedesktop/quiet.h"

#include <optional>
#include <string_view>

#include "shell/glib/desktop_settings.h"
#include "shell/glib/guard.h"
#include "shell/glib/test_log.h"

namespace tessivo::notifications {
namespace {

using glib::cancelled;
using glib::kSettingsPortal;
using glib::kSettingsPortalInterface;
using glib::kSettingsPortalPath;
using glib::Owned;

constexpr const char* kSchema = "org.gnome.desktop.notifications";
constexpr const char* kBanners = "show-banners";
constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

// A boolean, however many variants it comes wrapped in (ReadOne gives one,
// Read two); nothing for anything else.
std::optional<bool> boolean_in(GVariant* value) {
  const Owned<GVariant> inner = glib::unwrapped(value, 3);
  if (!inner || !g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(inner.get());
}

}  // namespace

QuietWatch::QuietWatch(GDBusConnection* bus) : bus_(glib::ref(bus)), cancel_(g_cancellable_new()) {
  // Listened to before asking, so that a change made meanwhile is not lost.
  portal_signal_ = glib::Subscription::subscribe(bus, kSettingsPortal, kSettingsPortalInterface, "SettingChanged",
                                                 kSettingsPortalPath, on_signal, this, G_DBUS_SIGNAL_FLAGS_NONE, kSchema);
  // The server's own word only: anyone on the bus may send a signal that
  // names its path and interface.
  server_signal_ = glib::Subscription::subscribe(bus, kServer, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                                 kServerPath, on_signal, this, G_DBUS_SIGNAL_FLAGS_NONE, kServer);
  glib::read_portal_setting(bus, kSchema, kBanners, cancel_.get(), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                            [this](Owned<GVariant> value) {
                              if (!value) return follow_gsettings();
                              if (auto banners = boolean_in(value.get())) set(banners_, *banners);
                            });
  read_inhibited();
  // A server that takes the name after another says what it is: asked
  // again; none at all is not quiet.
  server_watch_ = g_bus_watch_name_on_connection(
      bus, kServer, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        auto* self = static_cast<QuietWatch*>(data);
        if (self->server_owner_ == owner) return;
        self->server_owner_ = owner;
        self->read_inhibited();
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<QuietWatch*>(data);
        self->server_owner_.clear();
        self->set(self->inhibited_, false);
      },
      this, nullptr);
}

void QuietWatch::read_inhibited() {
  g_dbus_connection_call(bus_.get(), kServer, kServerPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kServer, "Inhibited"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancel_.get(), on_inhibited_read, this);
}

QuietWatch::~QuietWatch() {
  // What is still on its way comes back cancelled and touches nothing here.
  g_cancellable_cancel(cancel_.get());
  if (server_watch_) g_bus_unwatch_name(server_watch_);
  if (settings_) g_signal_handlers_disconnect_by_data(settings_.get(), this);
}

void QuietWatch::on_inhibited_read(GObject* source, GAsyncResult* result, gpointer data) {
  Owned<GError> error;
  Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
  if (cancelled(error) || !reply) return;
  Owned<GVariant> value(g_variant_get_child_value(reply.get(), 0));
  auto* self = static_cast<QuietWatch*>(data);
  if (auto inhibited = boolean_in(value.get())) self->set(self->inhibited_, *inhibited);
}

void QuietWatch::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                           GVariant* parameters, gpointer data) {
  auto* self = static_cast<QuietWatch*>(data);
  glib::guarded([&] {
    if (std::string_view(member) == "SettingChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
      const char* name_space = nullptr;
      const char* key = nullptr;
      GVariant* raw = nullptr;
      g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw);
      Owned<GVariant> value(raw);
      if (std::string_view(name_space) == kSchema && std::string_view(key) == kBanners)
        if (auto banners = boolean_in(value.get())) self->set(self->banners_, *banners);
    } else if (std::string_view(member) == "PropertiesChanged" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
      Owned<GVariant> changed(g_variant_get_child_value(parameters, 1));
      Owned<GVariant> inhibited(g_variant_lookup_value(changed.get(), "Inhibited", G_VARIANT_TYPE_BOOLEAN));
      if (inhibited) self->set(self->inhibited_, g_variant_get_boolean(inhibited.get()));
    }
  });
}

// Without a portal that knows the key, GNOME's own setting, where its
// schema is installed (g_settings_new would abort without it).
void QuietWatch::follow_gsettings() {
  settings_ = glib::installed_settings(g_settings_schema_source_get_default(), kSchema, kBanners);
  if (!settings_) return;
  g_signal_connect(settings_.get(), "changed::show-banners", G_CALLBACK(on_gsettings_changed), this);
  on_gsettings_changed(settings_.get(), kBanners, this);
}

void QuietWatch::on_gsettings_changed(GSettings* settings, const char*, gpointer data) {
  auto* self = static_cast<QuietWatch*>(data);
  self->set(self->banners_, g_settings_get_boolean(settings, kBanners));
}

void QuietWatch::set(bool& which, bool value) {
  const bool was = quiet();
  which = value;
  if (quiet() != was) glib::test_log(quiet() ? "desktop quiet" : "desktop not quiet");
}

}  // namespace tessivo::notifications
