/*
 * Builds the default menu bar as plain data and edits such bars. standard_menu_bar() gives each
 * menu an id, by which with_program_menu() finds what to replace and with_menu_item() where to
 * insert. The editing functions take the bar by value and return it, so a caller must keep the
 * result. Labels stay in the '&' notation until to_gtk_mnemonic() translates them one at a time.
 */
#include "shell/policy/menu.h"

#include "shell/files/translation.h"

namespace tessivo::shell {

std::string escape_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

std::string to_gtk_mnemonic(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 2);
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '&') {
      // A pair is consumed whole, so its second '&' is not read as a mnemonic mark: "R&&D &x"
      // gives "R&D _x".
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<Menu> with_program_menu(std::vector<Menu> bar, Menu menu) {
  for (auto& present : bar)
    if (!menu.id.empty() && present.id == menu.id) {
      present = std::move(menu);
      // Return at once: menu has been moved from and must not be inserted below.
      return bar;
    }
  bar.insert(bar.empty() ? bar.end() : bar.end() - 1, std::move(menu));
  return bar;
}

std::vector<Menu> with_menu_item(std::vector<Menu> bar, std::string_view menu_id, MenuItem item) {
  // Looks through every menu, not just menu_id, so an item with a known id is replaced where it
  // stands. Submenus are not searched.
  for (auto& menu : bar)
    for (auto& section : menu.sections)
      for (auto& present : section)
        if (!item.id.empty() && present.id == item.id) {
          present = std::move(item);
          return bar;
        }
  for (auto& menu : bar) {
    if (menu.id != menu_id) continue;
    auto& sections = menu.sections;
    // In the standard "app" menu of four sections the new one lands fourth, before Quit. When no
    // menu has menu_id, the bar comes back unchanged.
    sections.insert(sections.empty() ? sections.end() : sections.end() - 1, {std::move(item)});
    break;
  }
  return bar;
}

std::vector<Menu> without_menu_item(std::vector<Menu> bar, std::string_view item_id) {
  for (auto& menu : bar) {
    for (auto& section : menu.sections)
      std::erase_if(section, [&](const MenuItem& item) { return item.id == item_id; });
    // Runs after the erasures above, which may have emptied a section. A menu left with no
    // sections stays in the bar.
    std::erase_if(menu.sections, [](const auto& section) { return section.empty(); });
  }
  return bar;
}

std::vector<Menu> standard_menu_bar(std::string_view app_name) {
  // Escaped before it goes into the labels, or the '&' in a name like "R&D" would mark a mnemonic.
  const std::string name = escape_mnemonics(app_name);
  using A = StandardAction;
  std::vector<Menu> bar = {
      {name,
       {
           {{tr("About {0}", {name}), A::About, {}}},
           {{tr("Start at Login"), A::StartAtLogin, {}}},
           {{tr("Hide {0}", {name}), A::Hide, {}}},
           {{tr("Quit {0}", {name}), A::Quit, {"<Primary>q"}}},
       }},
      {tr("File"),
       {
           {{tr("&Print…"), A::Print, {"<Primary>p"}}},
           {{tr("C&lose Window"), A::CloseWindow, {"<Primary>w"}}},
       }},
      {tr("Edit"),
       {
           {{tr("Undo"), A::Undo, {"<Primary>z"}}, {tr("Redo"), A::Redo, {"<Primary><Shift>z"}}},
           {{tr("Cu&t"), A::Cut, {"<Primary>x"}},
            {tr("&Copy"), A::Copy, {"<Primary>c"}},
            {tr("&Paste"), A::Paste, {"<Primary>v"}},
            {tr("Select &All"), A::SelectAll, {"<Primary>a"}}},
           {{tr("&Find…"), A::Find, {"<Primary>f"}},
            {tr("Find &Next"), A::FindNext, {"<Primary>g"}},
            {tr("Find Pre&vious"), A::FindPrevious, {"<Primary><Shift>g"}}},
       }},
      {tr("View"),
       {
           {{tr("&Reload"), A::Reload, {"<Primary>r", "F5"}},
            {tr("Reload Without the Cache"), A::ReloadBypassingCache, {"<Primary><Shift>r", "<Shift>F5"}}},
           {{tr("&Back"), A::Back, {"<Alt>Left"}}, {tr("&Forward"), A::Forward, {"<Alt>Right"}}},
           {{tr("Zoom &In"), A::ZoomIn, {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}},
            {tr("Zoom &Out"), A::ZoomOut, {"<Primary>minus", "<Primary>KP_Subtract"}},
            {tr("&Actual Size"), A::ActualSize, {"<Primary>0", "<Primary>KP_0"}}},
           {{tr("Toggle Full Screen"), A::ToggleFullScreen, {"F11"}}},
       }},
      {tr("Window"),
       {
           {{tr("&Minimize"), A::Minimize, {}}, {tr("Zoom"), A::Zoom, {}}},
           {{tr("C&lose Window"), A::CloseWindow, {"<Primary>w"}}},
       }},
      // A desktop fills no help menu by itself: the program's own page is what it has.
      {tr("Help"), {{{tr("About {0}", {name}), A::About, {}}}}},
  };
  // Matched to the menus by position, so a menu added or moved above needs the same change here.
  const char* ids[] = {"app", "file", "edit", "view", "window", "help"};
  for (std::size_t i = 0; i < bar.size(); ++i) bar[i].id = ids[i];
  return bar;
}

}  // namespace tessivo::shell
