/*
 * Keeps a window's size, place, maximised flag and zoom between runs. restore_state() creates the
 * memory, reads the saved state and applies what fits the monitors, leaving the result in state_.
 * Later size and place events update state_ and pass it through remember() to changed(), which
 * holds it as pending and starts a timer. flush() writes the pending state, whether called by the
 * timer or by the destructor.
 */
#include "shell/gtk/window_memory.h"

#include "shell/glib/owned.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/files/private_folder.h"
#include "shell/gtk/window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tessivo::shell::gtk {

WindowMemory::WindowMemory(const std::string& folder, const std::string& label) {
  folder_ = folder;
  path_ = glib::take_string(g_build_filename(folder_.c_str(), ("window-" + label + ".state").c_str(), nullptr));
}

WindowMemory::~WindowMemory() { flush(); }

std::optional<WindowState> WindowMemory::load() const { return load_window_state(path_); }

void WindowMemory::changed(const WindowState& state) {
  // A repeat of the pending state leaves the timer alone. After a flush nothing is pending, so
  // even an unchanged state is queued again.
  if (pending_ == state) return;
  pending_ = state;
  timer_.start(kQuietMs, [this] { flush(); });
}

void WindowMemory::flush() {
  timer_.stop();
  if (!pending_) return;
  const std::string text = encode_window_state(*pending_);
  // Cleared before the write, so a state that fails to be written is dropped, not retried.
  pending_.reset();
  // Nothing to lose but a window's size: a failure to write is not reported.
  if (!make_private_folder(folder_)) return;
  g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

// What the last run left: size, maximised, place (where the window system
// lets a program place itself: X11), zoom; within what fits now.
void GtkWindowImpl::restore_state(const WindowOptions& options, int menubar_height) {
  memory_.emplace(platform_.state_folder_path(), options.label);
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
  state_ = WindowState{width, height, false, std::nullopt, std::nullopt, 1.0};
  const auto saved = memory_->load();
  if (!saved) return;
  std::vector<Rect> monitors;
  GdkDisplay* display = gtk_widget_get_display(window_);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    monitors.push_back({area.x, area.y, area.width, area.height});
  }
  // The window's height includes the menu bar, the option's does not: an inner minimum of 400
  // under a bar of 30 gives 430. Without a minimum, 1 is the floor.
  const int min_width = options.min_inner_size ? static_cast<int>(options.min_inner_size->width) : 1;
  const int min_height = options.min_inner_size ? static_cast<int>(options.min_inner_size->height) + menubar_height : 1;
  state_ = restorable(*saved, min_width, min_height, monitors);
  gtk_window_set_default_size(GTK_WINDOW(window_), state_.width, state_.height);
#ifdef GDK_WINDOWING_X11
  if (state_.x && state_.y && GDK_IS_X11_DISPLAY(display)) gtk_window_move(GTK_WINDOW(window_), *state_.x, *state_.y);
#endif
  // Maximised after the default size is set, so that size is there to return to.
  if (state_.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (state_.zoom != 1.0) webkit_web_view_set_zoom_level(view_, state_.zoom);
}

void GtkWindowImpl::remember() {
  if (memory_) memory_->changed(state_);
}

// The size and place to come back to are the last ones the window had
// before it was maximised or made full screen.
gboolean GtkWindowImpl::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // memory_ is empty until restore_state() has run; events before that are not recorded.
  if (!self->memory_ || self->maximized_ || self->fullscreen_) return FALSE;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_get_size(window, &self->state_.width, &self->state_.height);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    self->state_.x = x;
    self->state_.y = y;
  }
#endif
  self->remember();
  return FALSE;
}

}  // namespace tessivo::shell::gtk
