/*
 * Probes a folder for a usable render node, and primes the EGL dispatch library with a driver list
 * that leads nowhere.
 */
#include "shell/instance/graphics.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tessivo::shell::instance {

bool has_render_node(const std::string& dri_folder) {
  DIR* folder = opendir(dri_folder.c_str());
  if (!folder) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    if (!std::string_view(entry->d_name).starts_with("renderD")) continue;
    // A node this user may not both read and write does not count, and the search goes on.
    if (access((dri_folder + "/" + entry->d_name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

bool keep_egl_drivers_out(const char* variable) {
  // An empty value counts as set too, so the unset below removes only what this call added.
  if (std::getenv(variable)) return false;
  if (::setenv(variable, "/nonexistent/egl-vendor.json", 1) != 0) return false;
  // Kept loaded: it holds the empty list for the process's life.
  void* egl = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  using QueryString = const char* (*)(void* display, int name);
  constexpr int kEglExtensions = 0x3055;
  // The query must run while the variable still names the missing file: it is what makes the
  // library read its list.
  if (auto query = egl ? reinterpret_cast<QueryString>(::dlsym(egl, "eglQueryString")) : nullptr)
    query(nullptr, kEglExtensions);  // EGL_NO_DISPLAY: the drivers are read
  ::unsetenv(variable);
  return egl != nullptr;
}

}  // namespace tessivo::shell::instance
