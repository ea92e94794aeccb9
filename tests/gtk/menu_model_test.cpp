// The standard menu as the GTK backend builds it: labels with GTK's
// mnemonics, the action each item activates, its accelerator.
#include <gtest/gtest.h>

#include <string>

#include "shell/glib/owned.h"
#include "shell/gtk/menu_model.h"
#include "shell/policy/menu.h"

namespace tessivo::shell::gtk {
namespace {

// Reads one string attribute of a menu item. A missing attribute, or one that is not a string,
// comes back as an empty string, so a comparison with the expected text fails with a readable
// message.
std::string attribute(GMenuModel* model, int item, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, item, name, "s", &value)) return {};
  // The "s" format hands over a newly allocated copy, which the caller has to free; take_string
  // receives it for that.
  return glib::take_string(value);
}

TEST(StandardMenu, GtkModelCarriesLabelsActionsAndAccelerators) {
  auto bar = build_menu_model(standard_menu_bar("Tessivo"));
  GMenuModel* model = G_MENU_MODEL(bar.get());
  // The count is asserted, not just expected, because the lookups below go by position and would
  // otherwise read the wrong menu or none.
  ASSERT_EQ(g_menu_model_get_n_items(model), 6);
  EXPECT_EQ(attribute(model, 5, G_MENU_ATTRIBUTE_LABEL), "Help");

  // Edit: three sections, the second one holding Cut, Copy, Paste, Select All.
  glib::Owned<GMenuModel> edit(g_menu_model_get_item_link(model, 2, G_MENU_LINK_SUBMENU));
  ASSERT_EQ(g_menu_model_get_n_items(edit.get()), 3);
  // Each item link is returned as a new reference, hence the Owned around every level on the way
  // down.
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

// The program's items: each its own action, checked, greyed or in a
// submenu as described; choosing one tells its id, and a new menu's
// actions take the place of the old ones.
TEST(ProgramMenu, ItemsActivateTheirOwnActionsAndTellTheirIds) {
  auto bar = standard_menu_bar("Tessivo");
  // The menu mixes the shapes an item can take: plain, checked but disabled, unchecked, and a
  // submenu with an item of its own. The "&" in the title becomes GTK's "_" in the label.
  bar = with_program_menu(std::move(bar), {.title = "&Profils",
                                           .sections = {{{.label = "Nouveau", .id = "new"}},
                                                        {{.label = "Perso", .id = "perso", .checked = true, .enabled = false},
                                                         {.label = "Travail", .id = "work", .checked = false},
                                                         {.label = "Langues",
                                                          .submenu = {{{.label = "Français", .id = "fr"}}}}}},
                                           .id = "profiles"});
  // These pointers refer to items held in bar, so bar must stay alive and unchanged as long as
  // they are used, including by the second install below.
  std::vector<const MenuItem*> items;
  auto model = build_menu_model(bar, &items);
  // Items are collected depth first and a submenu's own entry is not counted: Nouveau 0, Perso 1,
  // Travail 2, Français 3. The position gives the action its name, so Travail activates
  // app.program-2 and Français, one level deeper, app.program-3.
  ASSERT_EQ(items.size(), 4u);
  GMenuModel* menus = G_MENU_MODEL(model.get());
  // The program's menu makes seven out of the standard six and takes index 5, where Help stands in
  // the standard bar.
  ASSERT_EQ(g_menu_model_get_n_items(menus), 7);
  EXPECT_EQ(attribute(menus, 5, G_MENU_ATTRIBUTE_LABEL), "_Profils");
  glib::Owned<GMenuModel> profiles(g_menu_model_get_item_link(menus, 5, G_MENU_LINK_SUBMENU));
  glib::Owned<GMenuModel> each(g_menu_model_get_item_link(profiles.get(), 1, G_MENU_LINK_SECTION));
  EXPECT_EQ(attribute(each.get(), 1, G_MENU_ATTRIBUTE_ACTION), "app.program-2");
  glib::Owned<GMenuModel> languages(g_menu_model_get_item_link(each.get(), 2, G_MENU_LINK_SUBMENU));
  glib::Owned<GMenuModel> french(g_menu_model_get_item_link(languages.get(), 0, G_MENU_LINK_SECTION));
  EXPECT_EQ(attribute(french.get(), 0, G_MENU_ATTRIBUTE_ACTION), "app.program-3");

  glib::Owned<GSimpleActionGroup> actions(g_simple_action_group_new());
  std::vector<std::string> heard;
  // An item without a check state passes no value and is heard as its bare id; a check item passes
  // its new state, heard as " on" or " off".
  auto chosen = [&](const std::string& id, std::optional<bool> checked) {
    heard.push_back(id + (checked ? (*checked ? " on" : " off") : ""));
  };
  install_program_actions(G_ACTION_MAP(actions.get()), items, chosen);
  GActionGroup* group = G_ACTION_GROUP(actions.get());
  // program-1 is Perso: its greyed look and its check mark are carried by the action's enabled
  // flag and boolean state.
  EXPECT_FALSE(g_action_group_get_action_enabled(group, "program-1"));
  glib::Owned<GVariant> state(g_action_group_get_action_state(group, "program-1"));
  EXPECT_TRUE(g_variant_get_boolean(state.get()));
  g_action_group_activate_action(group, "program-0", nullptr);
  g_action_group_activate_action(group, "program-2", nullptr);  // a check item turns on
  g_action_group_activate_action(group, "program-3", nullptr);
  // Activation reaches the callback synchronously, so the list is complete without running a main
  // loop.
  EXPECT_EQ(heard, (std::vector<std::string>{"new", "work on", "fr"}));

  // Fewer items next time: the ones beyond are gone.
  std::vector<const MenuItem*> fewer(items.begin(), items.begin() + 1);
  // The same action map is used again, so this call has to remove the leftovers of the previous
  // menu as well as add its own; otherwise program-3 would still answer for an item no longer
  // shown.
  install_program_actions(G_ACTION_MAP(actions.get()), fewer, chosen);
  EXPECT_TRUE(g_action_group_has_action(group, "program-0"));
  EXPECT_FALSE(g_action_group_has_action(group, "program-3"));
}

}  // namespace
}  // namespace tessivo::shell::gtk
