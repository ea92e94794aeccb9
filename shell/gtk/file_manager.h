// A file shown in the desktop's file manager.
#pragma once

#include <functional>
#include <string>

namespace tessivo::shell::gtk {

// The file at `path` selected in the desktop's file manager (the
// freedesktop FileManager1 interface); without one, `open_folder` gets its
// folder's address, for whatever opens folders. Nothing waits.
void show_in_file_manager(const std::string& path, std::function<void(const std::string& folder_uri)> open_folder);

}  // namespace tessivo::shell::gtk
