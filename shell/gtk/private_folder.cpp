/*
 * Makes a folder with any missing parents, then takes group and other access away from one that
 * already had it.
 */
#include "shell/gtk/private_folder.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

namespace tessivo::shell::gtk {

Result<void> make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return fail(path + ": " + g_strerror(errno));
  GStatBuf info;
  if (g_stat(path.c_str(), &info) != 0) return fail(path + ": " + g_strerror(errno));
  // For example, 0755 becomes 0700; owner bits are never added, so 0500 stays.
  if ((info.st_mode & 077) != 0 && g_chmod(path.c_str(), info.st_mode & 0700) != 0)
    return fail(path + ": " + g_strerror(errno));
  return {};
}

}  // namespace tessivo::shell::gtk
