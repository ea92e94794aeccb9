// How the desktop's settings are read, for each part that follows one (the
// light or dark style, the desktop's quiet): the XDG Settings portal on the
// session bus, else GNOME's own settings where their schema is installed.
// Those parts link GIO; this header adds nothing to link.
#pragma once

#include <gio/gio.h>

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

}  // namespace tessivo::glib
