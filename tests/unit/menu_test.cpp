// The standard menu bar: what a user finds in it, in order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/policy/menu.h"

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
  EXPECT_EQ(outline(standard_menu_bar("Tessivo")),
            (std::vector<std::string>{
                "Tessivo: About Tessivo || Start at Login || Hide Tessivo || Quit Tessivo",
                "File: &Print\u2026 || C&lose Window",
                "Edit: Undo | Redo || Cu&t | &Copy | &Paste | Select &All || &Find\u2026 | Find &Next | Find Pre&vious",
                "View: &Reload | Reload Without the Cache || &Back | &Forward || Zoom &In | Zoom &Out | &Actual Size || "
                "Toggle Full Screen",
                "Window: &Minimize | Zoom || C&lose Window",
                "Help: About Tessivo",
            }));
}

// The keys every browser has, each doing what its item says.
TEST(StandardMenu, TheKeysOfABrowser) {
  std::map<std::string, StandardAction> keys;
  for (const auto& menu : standard_menu_bar("Tessivo"))
    for (const auto& section : menu.sections)
      for (const auto& item : section)
        for (const auto& key : item.accelerators) {
          auto [it, fresh] = keys.emplace(key, item.action);
          EXPECT_TRUE(fresh || it->second == item.action) << key << " does two things";
        }
  using A = StandardAction;
  const std::pair<const char*, A> expected[] = {
      {"<Primary>r", A::Reload},          {"F5", A::Reload},
      {"<Primary><Shift>r", A::ReloadBypassingCache}, {"<Shift>F5", A::ReloadBypassingCache},
      {"<Alt>Left", A::Back},             {"<Alt>Right", A::Forward},
      {"<Primary>plus", A::ZoomIn},       {"<Primary>equal", A::ZoomIn},
      {"<Primary>minus", A::ZoomOut},     {"<Primary>0", A::ActualSize},
      {"<Primary>f", A::Find},            {"<Primary>g", A::FindNext},
      {"<Primary><Shift>g", A::FindPrevious}, {"<Primary>p", A::Print},
      {"F11", A::ToggleFullScreen},       {"<Primary>q", A::Quit},
  };
  for (auto [key, action] : expected) {
    ASSERT_TRUE(keys.contains(key)) << key;
    EXPECT_EQ(keys[key], action) << key;
  }
}

TEST(StandardMenu, NoSectionIsEmpty) {
  for (const auto& menu : standard_menu_bar("Tessivo"))
    for (const auto& section : menu.sections) EXPECT_FALSE(section.empty()) << menu.title;
}

TEST(StandardMenu, AnAmpersandInTheNameShowsAsOne) {
  auto bar = standard_menu_bar("R&D");
  EXPECT_EQ(bar[0].title, "R&&D");
  EXPECT_EQ(bar[0].sections[3][0].label, "Quit R&&D");
  EXPECT_EQ(to_gtk_mnemonic(bar[0].sections[3][0].label), "Quit R&D");
}

TEST(StandardMenu, GtkMnemonics) {
  const std::pair<const char*, const char*> cases[] = {
      {"C&lose Window", "C_lose Window"}, {"Select &All", "Select _All"}, {"R&&D", "R&D"},
      {"snake_case", "snake__case"},      {"Undo", "Undo"},               {"&", "_"},
  };
  for (auto [label, gtk] : cases) EXPECT_EQ(to_gtk_mnemonic(label), gtk) << label;
}

}  // namespace
}  // namespace tessivo::shell
