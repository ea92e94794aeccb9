// What the window's menu and keys do: the standard actions on the window and
// its web view, the keys that trigger them after the page has had its turn,
// the mouse's back and forward buttons and Ctrl+wheel.
#include <map>

#include "shell/glib/callback.h"
#include "shell/glib/test_log.h"
#include "shell/gtk/actions.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/menu_model.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/gtk/window.h"

namespace tessivo::shell::gtk {

using glib::Owned;

// Gathers what the menu, keys and mouse can ask of a window into named actions, so that they share
// one path. The actions live in one group, put on the window as "win" beside the platform's "app".
// A key finds its action by group and name when pressed, and the mouse's side buttons activate
// theirs by name, so disabling an action holds for both. Ctrl+wheel skips the actions but meets
// the zoom entries in set_zoom. The window widget must exist before the actions are installed, and
// the history state is set once they are in the map.
void GtkWindowImpl::install_actions() {
  actions_.reset(g_simple_action_group_new());
  // The table is built once and shared by every window, so its functions capture nothing and are
  // handed the window they act on.
  static const ActionEntry<GtkWindowImpl> entries[] = {
      {"close", [](GtkWindowImpl& w) { w.close(); }},
      {"minimize", [](GtkWindowImpl& w) { w.minimize(); }},
      {"zoom",
       [](GtkWindowImpl& w) {
         // This zoom is the window's size, maximised or not; the page's scale has zoom-in,
         // zoom-out and actual-size.
         if (w.maximized_)
           gtk_window_unmaximize(GTK_WINDOW(w.window_));
         else
           gtk_window_maximize(GTK_WINDOW(w.window_));
       }},
      {"fullscreen",
       [](GtkWindowImpl& w) {
         if (w.fullscreen_)
           gtk_window_unfullscreen(GTK_WINDOW(w.window_));
         else
           gtk_window_fullscreen(GTK_WINDOW(w.window_));
       }},
      {"undo", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_UNDO); }},
      {"redo", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
      {"print", [](GtkWindowImpl& w) { w.print(); }},
      {"find",
       [](GtkWindowImpl& w) {
         w.test_log("find opened");
         w.find_bar().open();
       }},
      {"find-next", [](GtkWindowImpl& w) { w.find_bar().next(); }},
      {"find-previous", [](GtkWindowImpl& w) { w.find_bar().previous(); }},
      {"reload", [](GtkWindowImpl& w) { webkit_web_view_reload(w.view_); }},
      {"reload-bypassing-cache", [](GtkWindowImpl& w) { webkit_web_view_reload_bypass_cache(w.view_); }},
      {"back", [](GtkWindowImpl& w) { webkit_web_view_go_back(w.view_); }},
      {"forward", [](GtkWindowImpl& w) { webkit_web_view_go_forward(w.view_); }},
      {"zoom-in", [](GtkWindowImpl& w) { w.set_zoom(zoom_in(webkit_web_view_get_zoom_level(w.view_))); }},
      {"zoom-out", [](GtkWindowImpl& w) { w.set_zoom(zoom_out(webkit_web_view_get_zoom_level(w.view_))); }},
      {"actual-size", [](GtkWindowImpl& w) { w.set_zoom(1.0); }},
  };
  add_actions(G_ACTION_MAP(actions_.get()), entries, this);
  // Made by hand, as is "download" below: these two carry an address, and the table's functions
  // receive only the window.
  Owned<GSimpleAction> open_link(g_simple_action_new("open-link", G_VARIANT_TYPE_STRING));
  g_signal_connect(open_link.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* address, gpointer data) {
                     static_cast<GtkWindowImpl*>(data)->open_link_as_asked(g_variant_get_string(address, nullptr));
                   }),
                   this);
  // The map takes its own reference, so the local one may go at the end of the scope.
  g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(open_link.get()));
  Owned<GSimpleAction> download(g_simple_action_new("download", G_VARIANT_TYPE_STRING));
  g_signal_connect(download.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* address, gpointer data) {
                     static_cast<GtkWindowImpl*>(data)->download_as_asked(g_variant_get_string(address, nullptr));
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(download.get()));
  gtk_widget_insert_action_group(window_, "win", G_ACTION_GROUP(actions_.get()));
  gtk_widget_insert_action_group(window_, "app", platform_.app_actions());
  // New actions start out enabled, so Back and Forward are set to match the history here, before
  // any change to it is signalled.
  update_history_actions();
}

void GtkWindowImpl::install_accelerators(const std::vector<Menu>& menu_bar) {
  Owned<GtkAccelGroup> accels(gtk_accel_group_new());
  // emplace keeps the first entry, so when two items name the same accelerator, the earlier one in
  // menu order gets the key.
  std::map<std::string, std::string> seen;  // accelerator -> detailed action
  for (const auto& menu : menu_bar)
    for (const auto& section : menu.sections)
      for (const auto& item : section)
        for (const auto& accelerator : item.accelerators) seen.emplace(accelerator, detailed_action_name(item.action));

  for (const auto& [accelerator, action] : seen) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    // GTK sets the key to 0 when it cannot parse the text; that accelerator is left out and the
    // rest still work.
    if (key == 0) continue;
    // "app.quit" -> group "app", action "quit"; the group is looked up on
    // the window when the key is pressed.
    GClosure* closure = g_cclosure_new(
        G_CALLBACK(+[](GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer data) -> gboolean {
          const auto& detailed = glib::held<std::string>(data);
          // For "app.quit" the dot is at 3: the first 3 characters give "app", and the name starts
          // at 4, "quit".
          auto dot = detailed.find('.');
          GActionGroup* group =
              gtk_widget_get_action_group(GTK_WIDGET(acceleratable), detailed.substr(0, dot).c_str());
          const char* name = detailed.c_str() + dot + 1;
          // FALSE reports the key as not handled, so a disabled action, such as Back with no
          // history, does not swallow it.
          if (!group || !g_action_group_get_action_enabled(group, name)) return FALSE;
          // No parameter is passed, so an accelerator suits only actions that take none, unlike
          // "open-link".
          g_action_group_activate_action(group, name, nullptr);
          return TRUE;
        }),
        glib::hold(std::string(action)), &glib::release_closure<std::string>);
    gtk_accel_group_connect(accels.get(), key, mods, GTK_ACCEL_VISIBLE, closure);
  }
  gtk_window_add_accel_group(GTK_WINDOW(window_), accels.get());
}

// A link the user asked to open in a new window, from the page's menu: as
// a Ctrl-click on it would be, handed over or loaded here.
void GtkWindowImpl::open_link_as_asked(const std::string& address) {
  if (!events_.decide_navigation || !view_) return;
  // The menu choice is counted as a user action of its own, and the navigation is told that one.
  const NavigationContext context{true, false, true, user_actions_.act()};
  // The page is loaded in this window only on the answer Load; after any other answer it stays
  // where it is.
  if (events_.decide_navigation(address, context) == NavigationAction::Load) load(address);
}

void GtkWindowImpl::editing_command(const char* command) {
  if (view_) webkit_web_view_execute_editing_command(view_, command);
}

void GtkWindowImpl::set_zoom(double zoom) {
  if (!view_) return;
  // Clamped first, so that the view, the saved state and the log all get the same value.
  zoom = clamp_zoom(zoom);
  webkit_web_view_set_zoom_level(view_, zoom);
  state_.zoom = zoom;
  remember();
  test_log("zoom " + std::to_string(zoom));
}

// Back and Forward only where there is somewhere to go.
void GtkWindowImpl::update_history_actions() {
  if (!actions_ || !view_) return;
  auto enable = [this](const char* name, bool on) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), name);
    if (action) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), on);
  };
  enable("back", webkit_web_view_can_go_back(view_));
  enable("forward", webkit_web_view_can_go_forward(view_));

}

// The signal's details are not needed: both actions are worked out afresh from the view.
void GtkWindowImpl::on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->update_history_actions();
}

void GtkWindowImpl::print() {
  if (!view_) return;
  Owned<WebKitPrintOperation> operation(webkit_print_operation_new(view_));
#ifdef TESSIVO_TEST_HOOKS
  // Test builds only: straight to a PDF file through GTK's print-to-file
  // backend, so that a test can print without a dialog to drive.
  if (const char* file = g_getenv("TESSIVO_TEST_PRINT_TO")) {
    Owned<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    const std::string uri = glib::take_string(g_filename_to_uri(file, nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    // Printing ends after print() has returned, so the line is logged from the signal.
    g_signal_connect(operation.get(), "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                       static_cast<GtkWindowImpl*>(data)->test_log("printed");
                     }),
                     this);
    webkit_print_operation_print(operation.get());
    return;
  }
#endif
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(window_));
}

// Test builds only: what the window shows that a test cannot read off the
// screen (the find bar's count, the menu's labels), a line each.
void GtkWindowImpl::test_log(const std::string& line) const { glib::test_log(line); }

gboolean GtkWindowImpl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // GDK adds a separate double-click event to the two presses of a double click; checking the type
  // counts two actions, not three.
  if (event->type == GDK_BUTTON_PRESS) self->user_actions_.act();
  // The mouse's back and forward buttons, as in every browser.
  if (event->type == GDK_BUTTON_PRESS && (event->button == 8 || event->button == 9)) {
    g_action_group_activate_action(G_ACTION_GROUP(self->actions_.get()), event->button == 8 ? "back" : "forward",
                                   nullptr);
    // The press is consumed even when the action is disabled, so the page never sees these two
    // buttons go down.
    return TRUE;
  }
  return FALSE;  // the page gets the click
}

gboolean GtkWindowImpl::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Without Ctrl the page scrolls as usual.
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP)
    dy = -1;
  else if (event->direction == GDK_SCROLL_DOWN)
    dy = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH)
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), nullptr, &dy);
  // A Ctrl+scroll with no vertical part, such as a sideways one, changes nothing but is still kept
  // from the page.
  if (dy == 0) return TRUE;
  const double zoom = webkit_web_view_get_zoom_level(self->view_);
  // Only the sign counts: a smooth delta of -0.2 and a full wheel step of -1 each zoom in by one
  // step.
  self->set_zoom(dy < 0 ? zoom_in(zoom) : zoom_out(zoom));
  return TRUE;
}

}  // namespace tessivo::shell::gtk
