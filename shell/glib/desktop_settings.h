// How the desktop's settings are read, for each part that follows one (the
// light or dark style, the desktop's quiet): the XDG Settings portal on the
// session bus, else GNOME's own settings where their schema is installed.
// Those parts link GIO; this header adds nothing to link.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "shell/glib/callback.h"
#include "shell/glib/guard.h"
#include "shell/glib/owned.h"

TESSIVO_GLIB_RELEASE(GSettingsSchema, g_settings_schema_unref);
TESSIVO_GLIB_RELEASE(GSettingsSchemaSource, g_settings_schema_source_unref);

namespace tessivo::glib {

inline constexpr const char* kSettingsPortal = "org.freedesktop.portal.Desktop";
inline constexpr const char* kSettingsPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kSettingsPortalInterface = "org.freedesktop.portal.Settings";

// A call that came back because its owner went: it touches nothing.
inline bool cancelled(const Owned<GError>& error) {
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// `value` out of at most `depth` variants wrapped round it (the portal's
// ReadOne wraps it once, the older Read twice); past that, still wrapped, so
// that a reader finds it of no type it takes.
inline Owned<GVariant> unwrapped(GVariant* value, int depth) {
  Owned<GVariant> inner(value ? g_variant_ref(value) : nullptr);
  for (int level = 0; inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT) && level < depth; ++level)
    inner.reset(g_variant_get_variant(inner.get()));
  return inner;
}

// The settings of `schema` where `source` has it with `key`; nothing
// otherwise (g_settings_new would abort on a schema that is not installed).
inline Owned<GSettings> installed_settings(GSettingsSchemaSource* source, const char* schema, const char* key) {
  if (!source) return {};
  Owned<GSettingsSchema> found(g_settings_schema_source_lookup(source, schema, TRUE));
  if (!found || !g_settings_schema_has_key(found.get(), key)) return {};
  return Owned<GSettings>(g_settings_new_full(found.get(), nullptr, nullptr));
}

// Reads `key` of `name_space` from the Settings portal: ReadOne, else the
// older Read on a portal that has no ReadOne. `answered` gets the value as
// the portal wraps it (see unwrapped()), or nothing when the portal cannot
// say (none on the bus, no such key); it is not called once `cancel` is.
inline void read_portal_setting(GDBusConnection* bus, const char* name_space, const char* key, GCancellable* cancel,
                                GDBusCallFlags flags, int timeout_ms,
                                std::function<void(Owned<GVariant> value)> answered) {
  struct Reading {
    Owned<GDBusConnection> bus;
    std::string name_space, key;
    Owned<GCancellable> cancel;
    GDBusCallFlags flags;
    int timeout_ms;
    std::function<void(Owned<GVariant>)> answered;

    static void ask(std::unique_ptr<Reading> reading, const char* method, GAsyncReadyCallback done) {
      Reading& r = *reading;
      g_dbus_connection_call(r.bus.get(), kSettingsPortal, kSettingsPortalPath, kSettingsPortalInterface, method,
                             g_variant_new("(ss)", r.name_space.c_str(), r.key.c_str()), G_VARIANT_TYPE("(v)"),
                             r.flags, r.timeout_ms, r.cancel.get(), done, reading.release());
    }
    static void finish(GObject* source, GAsyncResult* result, gpointer data, bool newer) {
      auto reading = take<Reading>(data);
      Owned<GError> error;
      Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
      if (cancelled(error)) return;
      if (reply)
        return guarded([&] { reading->answered(Owned<GVariant>(g_variant_get_child_value(reply.get(), 0))); });
      if (newer && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
        return ask(std::move(reading), "Read",
                   +[](GObject* s, GAsyncResult* r, gpointer d) { finish(s, r, d, false); });
      guarded([&] { reading->answered(nullptr); });
    }
  };
  Reading::ask(std::make_unique<Reading>(
                   Reading{ref(bus), name_space, key, ref(cancel), flags, timeout_ms, std::move(answered)}),
               "ReadOne", +[](GObject* s, GAsyncResult* r, gpointer d) { Reading::finish(s, r, d, true); });
}

}  // namespace tessivo::glib
