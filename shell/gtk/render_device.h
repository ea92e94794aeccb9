#pragma once
// Whether this machine can draw web content on a GPU.

#include <string>

namespace tessivo::shell::gtk {

// True when `dri_folder` holds a render node this user may open. Without
// one, the engine's GPU path runs on a CPU emulation of OpenGL, which loads
// a compiler into every web process and paints later than the engine's own
// CPU path.
bool has_render_node(const std::string& dri_folder = "/dev/dri");

}  // namespace tessivo::shell::gtk
