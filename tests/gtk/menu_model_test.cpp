// The standard menu as the GTK backend builds it: labels with GTK's
// mnemonics, the action each item activates, its accelerator.
#include <gtest/gtest.h>

#include <string>

#include "shell/glib/owned.h"
#include "shell/gtk/menu_model.h"
#include "shell/menu.h"

namespace tessivo::shell::gtk {
namespace {

std::string attribute(GMenuModel* model, int item, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, item, name, "s", &value)) return {};
  return glib::take_string(value);
}

TEST(StandardMenu, GtkModelCarriesLabelsActionsAndAccelerators) {
  auto bar = build_menu_model(standard_menu_bar("Tessivo"));
  GMenuModel* model = G_MENU_MODEL(bar.get());
  ASSERT_EQ(g_menu_model_get_n_items(model), 6);
  EXPECT_EQ(attribute(model, 5, G_MENU_ATTRIBUTE_LABEL), "Help");

  // Edit: three sections, the second one holding Cut, Copy, Paste, Select All.
  glib::Owned<GMenuModel> edit(g_menu_model_get_item_link(model, 2, G_MENU_LINK_SUBMENU));
  ASSERT_EQ(g_menu_model_get_n_items(edit.get()), 3);
  glib::Owned<GMenuModel> clipboard(g_menu_model_get_item_link(edit.get(), 1, G_MENU_LINK_SECTION));
  ASSERT_EQ(g_menu_model_get_n_items(clipboard.get()), 4);
  EXPECT_EQ(attribute(clipboard.get(), 1, G_MENU_ATTRIBUTE_LABEL), "_Copy");
  EXPECT_EQ(attribute(clipboard.get(), 1, G_MENU_ATTRIBUTE_ACTION), "win.copy");
  EXPECT_EQ(attribute(clipboard.get(), 1, "accel"), "<Primary>c");

  glib::Owned<GMenuModel> app(g_menu_model_get_item_link(model, 0, G_MENU_LINK_SUBMENU));
  glib::Owned<GMenuModel> login(g_menu_model_get_item_link(app.get(), 1, G_MENU_LINK_SECTION));
  EXPECT_EQ(attribute(login.get(), 0, G_MENU_ATTRIBUTE_ACTION), "app.start-at-login");
  glib::Owned<GMenuModel> quit(g_menu_model_get_item_link(app.get(), 3, G_MENU_LINK_SECTION));
  EXPECT_EQ(attribute(quit.get(), 0, G_MENU_ATTRIBUTE_ACTION), "app.quit");

  // An item with two keys shows the first.
  glib::Owned<GMenuModel> view(g_menu_model_get_item_link(model, 3, G_MENU_LINK_SUBMENU));
  glib::Owned<GMenuModel> reload(g_menu_model_get_item_link(view.get(), 0, G_MENU_LINK_SECTION));
  EXPECT_EQ(attribute(reload.get(), 0, G_MENU_ATTRIBUTE_ACTION), "win.reload");
  EXPECT_EQ(attribute(reload.get(), 0, "accel"), "<Primary>r");
}

}  // namespace
}  // namespace tessivo::shell::gtk
