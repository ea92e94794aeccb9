/*
 * Switches starting at login on or off by writing or removing one desktop entry in the user's
 * autostart folder. Switching on succeeds only when GLib can load the written file and its command
 * line starts with the running executable; otherwise the entry is removed again and an error
 * returned.
 */
#include "shell/gtk/start_at_login.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <unistd.h>

#include "shell/files/desktop_entry.h"
#include "shell/files/local_file.h"
#include "shell/glib/owned.h"
#include "shell/instance/executable.h"

namespace tessivo::shell::gtk {
namespace {

std::string autostart_folder() { return std::string(g_get_user_config_dir()) + "/autostart"; }


}  // namespace

bool autostart_entry_present(const std::string& entry_name) { return desktop_entry_present(autostart_folder(), entry_name); }

Result<void> set_autostart_entry(bool on, const std::string& entry_name, const std::string& name,
                                 const std::string& icon, const std::vector<std::string>& arguments) {
  const std::string folder = autostart_folder();
  if (!on) return remove_desktop_entry(folder, entry_name);
  const std::string program = instance::running_executable();
  auto entry = desktop_entry_text({.name = name, .icon = icon, .program = program, .arguments = arguments, .autostart = true});
  if (!entry) return Unexpected(entry.error());
  if (auto written = write_local_file(folder, entry_name, *entry, FolderAccess::AsItIs); !written) return written;
  // What the desktop makes of it: an entry GLib refuses, or that runs
  // another program, would leave the menu saying "on" for nothing.
  const std::string path = folder + "/" + entry_name;
  // Null when GLib cannot load the entry; command and words then stay null too, which the test
  // below catches.
  glib::Owned<GDesktopAppInfo> read_back(g_desktop_app_info_new_from_filename(path.c_str()));
  const char* command = read_back ? g_app_info_get_commandline(G_APP_INFO(read_back.get())) : nullptr;
  glib::Owned<char*> words;
  if (command) g_shell_parse_argv(command, nullptr, glib::out(words), nullptr);
  // Parsing undoes the quoting before the comparison: "/opt/my app/run" --quiet, with its quotes,
  // gives /opt/my app/run as the first word.
  if (!words || !words.get()[0] || program != words.get()[0]) {
    (void)remove_desktop_entry(folder, entry_name);
    return fail("the desktop would not run the entry written for " + program);
  }
  return {};
}

}  // namespace tessivo::shell::gtk
