/*
 * Looks through a folder's entries until one render node proves both readable and writable.
 */
#include "shell/gtk/render_device.h"

#include <dirent.h>
#include <unistd.h>

#include <string_view>

namespace tessivo::shell::gtk {

bool has_render_node(const std::string& dri_folder) {
  DIR* folder = opendir(dri_folder.c_str());
  if (!folder) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    if (!std::string_view(entry->d_name).starts_with("renderD")) continue;
    // d_name is a bare file name, so the folder goes in front.
    if (access((dri_folder + "/" + entry->d_name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

}  // namespace tessivo::shell::gtk
