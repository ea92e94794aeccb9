/*
 * Asks the session bus for the file manager's ShowItems in two asynchronous steps, connecting and
 * then calling. If either fails, open_folder gets the folder's URI instead. A heap-held Job passes
 * from one callback to the next and is freed by the last one that takes it.
 */
#include "shell/gtk/file_manager.h"

#include <gio/gio.h>

#include <memory>

#include "shell/glib/callback.h"
#include "shell/glib/owned.h"

namespace tessivo::shell::gtk {

using glib::Owned;

void show_in_file_manager(const std::string& path, std::function<void(const std::string& folder_uri)> open_folder) {
  // The desktop's file manager, with the file selected (the freedesktop
  // FileManager1 interface); without one, the folder in whatever opens
  // folders.
  struct Job {
    // Called without a check, so it must not be empty.
    std::function<void(const std::string&)> open_folder;
    std::string uri;
    std::string folder_uri;
  };
  const std::string folder = glib::take_string(g_path_get_dirname(path.c_str()));
  Job job{std::move(open_folder), glib::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr)),
          glib::take_string(g_filename_to_uri(folder.c_str(), nullptr, nullptr))};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto job = glib::take<Job>(data);
        Owned<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
        if (!bus) return job->open_folder(job->folder_uri);
        const char* items[] = {job->uri.c_str(), nullptr};
        // A file manager that has not answered within 5000 ms counts as missing, and the folder is
        // opened.
        g_dbus_connection_call(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              auto job = glib::take<Job>(data);
              Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
              if (!reply) job->open_folder(job->folder_uri);
            },
            job.release());
      },
      glib::hold(std::move(job)));
}

}  // namespace tessivo::shell::gtk
