// The window's test hooks: lines in the test log that tests wait for,
// written by test builds only (TESSIVO_TEST_HOOKS) and only where
// TESSIVO_TEST_UI_LOG names a file.
#include "shell/gtk/window.h"

#include <string>

namespace tessivo::shell::gtk {

// Test builds: what a test waits for rather than guessing how long it
// takes. "menu opened TITLE" once a menu of the bar is on screen, holding
// the keyboard (the bar makes its items anew when the menus change: each
// item is followed as it comes); "menu item selected LABEL" as the keys
// (or the pointer) move to an item; "window mapped" each time the window
// reaches the screen, whoever asked.
void GtkWindowImpl::follow_for_tests([[maybe_unused]] GtkWidget* menubar) {
#ifdef TESSIVO_TEST_HOOKS
  if (!g_getenv("TESSIVO_TEST_UI_LOG")) return;
  g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkWindowImpl*>(data)->test_log("window mapped");
                   }),
                   this);
  static constexpr auto follow = +[](GtkWidget* item, gpointer data) {
    if (!GTK_IS_MENU_ITEM(item)) return;
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (!submenu || g_object_get_data(G_OBJECT(submenu), "tessivo-followed")) return;
    g_object_set_data(G_OBJECT(submenu), "tessivo-followed", GINT_TO_POINTER(1));
    g_signal_connect(submenu, "map", G_CALLBACK(+[](GtkWidget* menu, gpointer data) {
                       GtkWidget* owner = gtk_menu_get_attach_widget(GTK_MENU(menu));
                       const char* label = GTK_IS_MENU_ITEM(owner) ? gtk_menu_item_get_label(GTK_MENU_ITEM(owner)) : "";
                       std::string title = label ? label : "";
                       std::erase(title, '_');
                       static_cast<GtkWindowImpl*>(data)->test_log("menu opened " + title);
                       // Its items as they are now: the program may have made them anew.
                       gtk_container_foreach(
                           GTK_CONTAINER(menu),
                           +[](GtkWidget* entry, gpointer data) {
                             if (!GTK_IS_MENU_ITEM(entry) || g_object_get_data(G_OBJECT(entry), "tessivo-followed"))
                               return;
                             g_object_set_data(G_OBJECT(entry), "tessivo-followed", GINT_TO_POINTER(1));
                             g_signal_connect(entry, "select", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                                                const char* label = gtk_menu_item_get_label(item);
                                                std::string text = label ? label : "";
                                                std::erase(text, '_');
                                                static_cast<GtkWindowImpl*>(data)->test_log("menu item selected " +
                                                                                            text);
                                              }),
                                              data);
                           },
                           data);
                     }),
                     data);
  };
  gtk_container_foreach(GTK_CONTAINER(menubar), follow, this);
  g_signal_connect_after(menubar, "insert", G_CALLBACK(+[](GtkMenuShell*, GtkWidget* item, int, gpointer data) {
                           follow(item, data);
                           // A menu given to the item after it came in.
                           g_signal_connect(item, "notify::submenu",
                                            G_CALLBACK(+[](GObject* item, GParamSpec*, gpointer data) {
                                              follow(GTK_WIDGET(item), data);
                                            }),
                                            data);
                         }),
                         this);
#endif
}

}  // namespace tessivo::shell::gtk
