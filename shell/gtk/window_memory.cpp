#include "shell/gtk/window_memory.h"

#include "shell/glib/owned.h"
#include "shell/gtk/gtk_platform.h"

namespace tessivo::shell::gtk {

using glib::Owned;

WindowMemory::WindowMemory(const std::string& identifier, const std::string& label) {
  folder_ = glib::take_string(g_build_filename(g_get_user_state_dir(), identifier.c_str(), nullptr));
  path_ = glib::take_string(g_build_filename(folder_.c_str(), ("window-" + label + ".state").c_str(), nullptr));
}

WindowMemory::~WindowMemory() { flush(); }

std::optional<WindowState> WindowMemory::load() const {
  gchar* text = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path_.c_str(), &text, &size, nullptr)) return std::nullopt;
  Owned<char> owned(text);
  if (size > 4096) return std::nullopt;  // not one of ours
  return decode_window_state(std::string_view(text, size));
}

void WindowMemory::changed(const WindowState& state) {
  if (pending_ == state) return;
  pending_ = state;
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(kQuietMs, +[](gpointer data) -> gboolean {
    auto* self = static_cast<WindowMemory*>(data);
    self->timer_ = 0;
    self->flush();
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowMemory::flush() {
  if (timer_) g_source_remove(std::exchange(timer_, 0));
  if (!pending_) return;
  const std::string text = encode_window_state(*pending_);
  pending_.reset();
  // Nothing to lose but a window's size: a failure to write is not reported.
  if (!make_private_folder(folder_)) return;
  g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

}  // namespace tessivo::shell::gtk
