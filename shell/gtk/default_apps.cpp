#include "shell/gtk/default_apps.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <optional>

#include "shell/glib/owned.h"
#include "shell/instance/executable.h"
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

// Whether `app` runs this very program, under another desktop entry's name:
// its command's program is this executable's file.
bool runs_this_program(GAppInfo* app) {
  const char* command = app ? g_app_info_get_executable(app) : nullptr;
  if (!command) return false;
  Owned<gchar> path(g_find_program_in_path(command));
  const std::string self = instance::running_executable();
  struct stat target {}, running {};
  return path && !self.empty() && ::stat(path.get(), &target) == 0 && ::stat(self.c_str(), &running) == 0 &&
         target.st_dev == running.st_dev && target.st_ino == running.st_ino;
}

}  // namespace

void open_in_default_application(const std::string& uri, const std::string& own_desktop_entry) {
  // The launch context lets the application that opens come to the front.
  Owned<GdkAppLaunchContext> launch(gdk_display_get_app_launch_context(gdk_display_get_default()));
  // A user may have made this program the default for web addresses: the
  // address would come straight back and leave again, for ever. The next
  // application that takes the scheme opens it instead.
  auto other = application_besides(own_desktop_entry, uri);
  if (other && !*other) return;
  // Should the application that opens it be this program itself under
  // another entry's name, that launch knows it came from here and hands
  // nothing on. Nothing else carries the mark: a browser would pass it on to
  // all it starts, for as long as it runs. (A wrapper script that runs this
  // program is told apart by the running instance: RecentHandOffs.)
  Owned<gchar> scheme(g_uri_parse_scheme(uri.c_str()));
  Owned<GAppInfo> chosen;
  if (other)
    chosen = glib::ref(other->get());
  else if (scheme)
    chosen.reset(g_app_info_get_default_for_uri_scheme(scheme.get()));
  if (runs_this_program(chosen.get()))
    g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(launch.get()), instance::kHandedOffVariable, "1");
  if (other) {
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
