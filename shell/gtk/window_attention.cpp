// When the window asks for the user's attention, and when that ends: by the
// desktop's own word on which window is active, not the toolkit's, whose
// focus events may still be on their way or may not be an activation at
// all (the pointer's focus).
#include "shell/gtk/window.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

#include <optional>

#include "shell/glib/guard.h"

namespace tessivo::shell::gtk {

using glib::Owned;

namespace {

// Long enough for a window manager to answer a focus request or to show a
// hint, short enough that the mark still follows what caused it.
constexpr guint kAttentionDelayMs = 500;
// How many times a mark the window manager did not show is written again.
constexpr int kAttentionRetries = 3;

#ifdef GDK_WINDOWING_X11
bool x11(GdkWindow* surface) { return surface && GDK_IS_X11_WINDOW(surface); }

bool supports(GdkWindow* surface, const char* hint) {
  return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(surface), gdk_atom_intern_static_string(hint));
}
#endif

}  // namespace

// _NET_ACTIVE_WINDOW on X11; the toolkit's activation elsewhere.
bool GtkWindowImpl::active() const {
  if (!window_) return false;
#ifdef GDK_WINDOWING_X11
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (x11(surface) && supports(surface, "_NET_ACTIVE_WINDOW")) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    Owned<GdkWindow> active(gdk_screen_get_active_window(gdk_window_get_screen(surface)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return active && gdk_x11_window_get_xid(active.get()) == gdk_x11_window_get_xid(surface);
  }
#endif
  return gtk_window_is_active(GTK_WINDOW(window_));
}

void GtkWindowImpl::request_attention() {
  if (!window_) return;
  // Asked right after a focus request (a second launch, a click on a
  // notification), the answer is not in yet, and a hint set while an X11
  // window is still coming back from its icon would carry the icon state
  // in the same property and lose the focus under some window managers:
  // decided once the window manager had the time to answer. Otherwise at
  // once: the user is elsewhere now.
  const auto since_focus = std::chrono::steady_clock::now() - focus_asked_;
  if (since_focus >= std::chrono::milliseconds(kAttentionDelayMs)) return decide_attention();
  attention_.start(kAttentionDelayMs, [this] { decide_attention(); });
}

void GtkWindowImpl::decide_attention() {
  if (!window_ || active()) return test_log("attention not needed");
  mark_for_attention(kAttentionRetries);
}

void GtkWindowImpl::mark_for_attention(int retries) {
  // Written afresh: the toolkit skips a hint it believes set already.
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), FALSE);
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  test_log("attention requested");
  // A window manager that still took this window for the focused one when
  // it read the hint drops it, and never looks again: looked at once more,
  // and written again while the window is not shown as asking.
  if (retries == 0) return;
  attention_check_.start(kAttentionDelayMs, [this, retries] {
    if (!window_ || active() || window_manager_shows_attention() != false) return;
    mark_for_attention(retries - 1);
  });
}

// Whether the window manager shows the window as asking for attention
// (_NET_WM_STATE_DEMANDS_ATTENTION); nothing where it cannot be told.
std::optional<bool> GtkWindowImpl::window_manager_shows_attention() const {
#ifdef GDK_WINDOWING_X11
  GdkWindow* surface = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!x11(surface) || !supports(surface, "_NET_WM_STATE_DEMANDS_ATTENTION")) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(surface);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(
      GDK_DISPLAY_XDISPLAY(display), gdk_x11_window_get_xid(surface),
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &count,
      &left, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  bool shown = false;
  if (!failed && type == XA_ATOM && format == 32 && data) {
    const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_DEMANDS_ATTENTION");
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) shown = shown || atoms[i] == wanted;
  }
  if (data) XFree(data);
  if (failed) return std::nullopt;
  return shown;
#else
  return std::nullopt;
#endif
}

// The attention a window asked for ends when the user turns to it.
void GtkWindowImpl::attention_given() {
  if (attention_.waiting()) test_log("attention not needed");
  attention_.stop();
  attention_check_.stop();
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), FALSE);
}

void GtkWindowImpl::on_active_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Only a window the user turned to has had their attention, by the
  // desktop's account where it gives one (a focus the toolkit heard may be
  // the pointer's, or already past).
  if (!self->window_ || !gtk_window_is_active(GTK_WINDOW(self->window_))) return;
  if (!self->follows_desktop_focus_ || self->active()) self->attention_given();
  if (self->events_.activated) glib::guarded([&] { self->events_.activated(); });
}

GdkFilterReturn GtkWindowImpl::on_root_event([[maybe_unused]] GdkXEvent* raw, GdkEvent*,
                                             [[maybe_unused]] gpointer data) {
#ifdef GDK_WINDOWING_X11
  auto* event = static_cast<XEvent*>(raw);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  auto* self = static_cast<GtkWindowImpl*>(data);
  GdkDisplay* display = gdk_x11_lookup_xdisplay(event->xproperty.display);
  if (display && event->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"))
    glib::guarded([&] { self->desktop_focus_changed(); });
#endif
  return GDK_FILTER_CONTINUE;
}

// The desktop's active window, as it changes (the root window's
// _NET_ACTIVE_WINDOW on X11), whether this window is shown yet or not.
void GtkWindowImpl::follow_desktop_focus() {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (!GDK_IS_X11_SCREEN(screen) ||
      !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
    return;
  GdkWindow* root = gdk_screen_get_root_window(screen);
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, on_root_event, this);
  follows_desktop_focus_ = true;
#endif
}

void GtkWindowImpl::stop_following_desktop_focus() {
  if (!follows_desktop_focus_ || !window_) return;
  gdk_window_remove_filter(gdk_screen_get_root_window(gtk_widget_get_screen(window_)), on_root_event, this);
  follows_desktop_focus_ = false;
}

void GtkWindowImpl::desktop_focus_changed() {
  if (window_ && active()) attention_given();
}

}  // namespace tessivo::shell::gtk
