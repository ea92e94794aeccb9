// How this machine draws web content, decided by the launcher before the
// application loads.
#pragma once

#include <string>

namespace tessivo::shell::instance {

// True when `dri_folder` holds a render node this user may open. Without
// one, the engine's GPU path runs on a CPU emulation of OpenGL, which loads
// a compiler into every web process and paints later than the engine's own
// CPU path.
bool has_render_node(const std::string& dri_folder = "/dev/dri");

// For a machine without a render node: makes sure this process never loads
// an EGL driver, while the programs it starts (the engine's web processes,
// which cannot paint without one) still do. The engine's context checks,
// in this process, whether EGL can share GPU buffers with the web process;
// without a GPU that would load Mesa's OpenGL emulation and its compiler
// (some 25 MiB kept) only to settle on CPU painting.
//
// The EGL dispatch library reads its list of drivers once, at its first
// call, and keeps it for the process's life. So the environment names a
// driver file that does not exist, the library is loaded and asked once,
// and the environment is put back as it was. Call it while the process has
// one thread (the launcher, before it loads the application): the
// environment is not safe to change under other threads. A driver the user
// named themselves is left alone. Returns whether it did anything.
bool keep_egl_drivers_out(const char* variable = "__EGL_VENDOR_LIBRARY_FILENAMES");

}  // namespace tessivo::shell::instance
