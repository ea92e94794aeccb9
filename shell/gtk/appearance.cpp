#include "shell/gtk/appearance.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/glib/guard.h"

namespace tessivo::shell::gtk {
namespace {

using glib::cancelled;
using glib::kSettingsPortal;
using glib::kSettingsPortalInterface;
using glib::kSettingsPortalPath;
using glib::Owned;

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";

}  // namespace

std::optional<bool> dark_from_portal(GVariant* value) {
  // Read wraps the value once more than ReadOne; a portal that wraps it
  // further is not one to believe.
  const Owned<GVariant> inner = glib::unwrapped(value, 2);
  value = inner.get();
  if (!value) return std::nullopt;
  gint64 number = -1;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
    number = g_variant_get_uint32(value);
  else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
    number = g_variant_get_int32(value);
  if (number == 1) return true;
  if (number == 2) return false;
  return std::nullopt;
}

std::optional<bool> dark_from_gnome(std::string_view value) {
  if (value == "prefer-dark") return true;
  if (value == "prefer-light") return false;
  return std::nullopt;
}

Owned<GSettings> gnome_interface_settings(GSettingsSchemaSource* source) {
  return glib::installed_settings(source, kGnomeSchema, kKey);
}

Appearance::Appearance(std::function<void(std::optional<bool>)> changed)
    : changed_(std::move(changed)), cancellable_(g_cancellable_new()) {
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

Appearance::~Appearance() {
  // What is still on its way comes back cancelled and touches nothing here.
  g_cancellable_cancel(cancellable_.get());
  if (gnome_) g_signal_handlers_disconnect_by_data(gnome_.get(), this);
}

void Appearance::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  Owned<GError> error;
  Owned<GDBusConnection> bus(g_bus_get_finish(result, glib::out(error)));
  if (cancelled(error)) return;
  auto* self = static_cast<Appearance*>(data);
  if (!bus) return self->follow_gnome();
  // Listened to before asking, so that a change made meanwhile is not lost;
  // a portal that starts later is heard too.
  self->subscription_ =
      glib::Subscription::subscribe(bus.get(), kSettingsPortal, kSettingsPortalInterface, "SettingChanged",
                                    kSettingsPortalPath, on_setting_changed, self, G_DBUS_SIGNAL_FLAGS_NONE, kNamespace);
  glib::read_portal_setting(bus.get(), kNamespace, kKey, self->cancellable_.get(), G_DBUS_CALL_FLAGS_NONE, -1,
                            [self](Owned<GVariant> value) {
                              if (value)
                                self->tell(dark_from_portal(value.get()));
                              else
                                self->follow_gnome();
                            });
}

void Appearance::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                    GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw);
  Owned<GVariant> value(raw);
  if (std::string_view(name_space) != kNamespace || std::string_view(key) != kKey) return;
  auto* self = static_cast<Appearance*>(data);
  // The portal speaks after all: it is the one followed from now on.
  if (self->gnome_) {
    g_signal_handlers_disconnect_by_data(self->gnome_.get(), self);
    self->gnome_.reset();
  }
  self->tell(dark_from_portal(value.get()));
}

// Without a portal that knows the key (a desktop without one, an older
// one), GNOME's own setting, when it has the key.
void Appearance::follow_gnome() {
  gnome_ = gnome_interface_settings(g_settings_schema_source_get_default());
  if (!gnome_) return;
  g_signal_connect(gnome_.get(), "changed::color-scheme", G_CALLBACK(on_gnome_changed), this);
  on_gnome_changed(gnome_.get(), kKey, this);
}

void Appearance::on_gnome_changed(GSettings* settings, const char*, gpointer data) {
  Owned<char> value(g_settings_get_string(settings, kKey));
  static_cast<Appearance*>(data)->tell(dark_from_gnome(value ? value.get() : ""));
}

void Appearance::tell(std::optional<bool> dark) {
  if (told_ && dark == dark_) return;
  const bool first = !told_;
  told_ = true;
  dark_ = dark;
  // While the spacing runs, only the latest is kept; it goes when it ends.
  if (first || !spacing_.waiting()) apply();
}

void Appearance::apply() {
  applied_ = dark_;
  spacing_.start(kSpacingMs, [this] {
    if (applied_ != dark_) apply();
  });
  if (changed_) glib::guarded([&] { changed_(dark_); });
}

std::unique_ptr<Appearance> follow_desktop_style() {
  GtkSettings* borrowed = gtk_settings_get_default();
  if (!borrowed) return nullptr;
  auto settings = glib::share(glib::ref(borrowed));
  // What the toolkit had before the desktop was heard: the user's own GTK
  // settings, which "no preference" leaves as they were.
  gboolean own = FALSE;
  g_object_get(borrowed, "gtk-application-prefer-dark-theme", &own, nullptr);
  return std::make_unique<Appearance>([settings, own](std::optional<bool> dark) {
    g_object_set(settings.get(), "gtk-application-prefer-dark-theme", dark.has_value() ? gboolean(*dark) : own,
                 nullptr);
  });
}

}  // namespace tessivo::shell::gtk
