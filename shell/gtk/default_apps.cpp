#include "shell/gtk/default_apps.h"

#include <gtk/gtk.h>

#include <optional>

#include "shell/glib/owned.h"
#include "shell/instance/launch_message.h"

namespace tessivo::shell::gtk {

using glib::Owned;

namespace {

// When this program is the default application for `uri`'s scheme, the
// next one that takes it (null when there is none); otherwise nullopt: the
// default one opens it.
std::optional<Owned<GAppInfo>> application_besides(const std::string& own, const std::string& uri) {
  Owned<gchar> scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme) return std::nullopt;
  Owned<GAppInfo> chosen(g_app_info_get_default_for_uri_scheme(scheme.get()));
  if (!chosen || own != g_app_info_get_id(chosen.get())) return std::nullopt;
  chosen.reset();
  const std::string type = std::string("x-scheme-handler/") + scheme.get();
  for (auto& app : glib::take_list<GAppInfo>(g_app_info_get_all_for_type(type.c_str())))
    if (!chosen && own != g_app_info_get_id(app.get())) chosen = std::move(app);
  // None but this one: the address goes nowhere rather than round in a loop.
  if (!chosen) g_warning("no application but this one opens %s addresses", scheme.get());
  return chosen;
}

}  // namespace

void open_in_default_application(const std::string& uri, const std::string& own_desktop_entry) {
  // The launch context lets the application that opens come to the front.
  Owned<GdkAppLaunchContext> launch(gdk_display_get_app_launch_context(gdk_display_get_default()));
  // Should the application that opens it be this program again, under
  // whatever name (another desktop entry, a wrapper script), that launch
  // knows it came from here and hands nothing on.
  g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(launch.get()), instance::kHandedOffVariable, "1");
  // A user may have made this program the default for web addresses: the
  // address would come straight back and leave again, for ever. The next
  // application that takes the scheme opens it instead.
  if (auto other = application_besides(own_desktop_entry, uri)) {
    if (!*other) return;
    GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
    g_app_info_launch_uris_async(
        other->get(), &uris, G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
          g_app_info_launch_uris_finish(G_APP_INFO(source), result, nullptr);
        },
        nullptr);
    return;
  }
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        // Not reported: with no application for the scheme, nothing happens.
        g_app_info_launch_default_for_uri_finish(result, nullptr);
      },
      nullptr);
}

}  // namespace tessivo::shell::gtk
