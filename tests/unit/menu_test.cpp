// The standard menu bar: what a user finds in it, in order, and the GTK
// model built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/menu_model.h"
#include "shell/menu.h"

namespace tessivo::shell {
namespace {

// One line per menu: "Title: item | item || item" ("||" between sections).
std::vector<std::string> outline(const std::vector<Menu>& bar) {
  std::vector<std::string> lines;
  for (const auto& menu : bar) {
    std::string line = menu.title + ":";
    for (std::size_t s = 0; s < menu.sections.size(); ++s) {
      for (std::size_t i = 0; i < menu.sections[s].size(); ++i)
        line += (i == 0 ? (s == 0 ? " " : " || ") : " | ") + menu.sections[s][i].label;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(StandardMenu, TitlesAndItemsInOrder) {
  EXPECT_EQ(outline(standard_menu_bar("Tessivo")), (std::vector<std::string>{
                                                       "Tessivo: About Tessivo || Hide Tessivo || Quit Tessivo",
                                                       "File: C&lose Window",
                                                       "Edit: Undo | Redo || Cu&t | &Copy | &Paste | Select &All",
                                                       "View: Toggle Full Screen",
                                                       "Window: &Minimize | Zoom || C&lose Window",
                                                       "Help:",
                                                   }));
}

TEST(StandardMenu, NoSectionIsEmpty) {
  for (const auto& menu : standard_menu_bar("Tessivo"))
    for (const auto& section : menu.sections) EXPECT_FALSE(section.empty()) << menu.title;
}

TEST(StandardMenu, AnAmpersandInTheNameShowsAsOne) {
  auto bar = standard_menu_bar("R&D");
  EXPECT_EQ(bar[0].title, "R&&D");
  EXPECT_EQ(bar[0].sections[2][0].label, "Quit R&&D");
  EXPECT_EQ(to_gtk_mnemonic(bar[0].sections[2][0].label), "Quit R&D");
}

TEST(StandardMenu, GtkMnemonics) {
  const std::pair<const char*, const char*> cases[] = {
      {"C&lose Window", "C_lose Window"}, {"Select &All", "Select _All"}, {"R&&D", "R&D"},
      {"snake_case", "snake__case"},      {"Undo", "Undo"},               {"&", "_"},
  };
  for (auto [label, gtk] : cases) EXPECT_EQ(to_gtk_mnemonic(label), gtk) << label;
}

std::string attribute(GMenuModel* model, int item, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, item, name, "s", &value)) return {};
  std::string result(value);
  g_free(value);
  return result;
}

TEST(StandardMenu, GtkModelCarriesLabelsActionsAndAccelerators) {
  auto bar = gtk::build_menu_model(standard_menu_bar("Tessivo"));
  GMenuModel* model = G_MENU_MODEL(bar.get());
  ASSERT_EQ(g_menu_model_get_n_items(model), 6);
  EXPECT_EQ(attribute(model, 5, G_MENU_ATTRIBUTE_LABEL), "Help");

  // Edit: two sections, the second one holding Cut, Copy, Paste, Select All.
  GMenuModel* edit = g_menu_model_get_item_link(model, 2, G_MENU_LINK_SUBMENU);
  ASSERT_EQ(g_menu_model_get_n_items(edit), 2);
  GMenuModel* clipboard = g_menu_model_get_item_link(edit, 1, G_MENU_LINK_SECTION);
  ASSERT_EQ(g_menu_model_get_n_items(clipboard), 4);
  EXPECT_EQ(attribute(clipboard, 1, G_MENU_ATTRIBUTE_LABEL), "_Copy");
  EXPECT_EQ(attribute(clipboard, 1, G_MENU_ATTRIBUTE_ACTION), "win.copy");
  EXPECT_EQ(attribute(clipboard, 1, "accel"), "<Primary>c");
  g_object_unref(clipboard);
  g_object_unref(edit);

  GMenuModel* app = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SUBMENU);
  GMenuModel* quit = g_menu_model_get_item_link(app, 2, G_MENU_LINK_SECTION);
  EXPECT_EQ(attribute(quit, 0, G_MENU_ATTRIBUTE_ACTION), "app.quit");
  g_object_unref(quit);
  g_object_unref(app);
}

}  // namespace
}  // namespace tessivo::shell
