// The standard application menu, described without a toolkit: each backend
// turns it into its own menu bar. Labels are in the user's language (tr())
// and carry '&' before a mnemonic letter ("&&" for a literal '&');
// accelerators use GTK's syntax ("<Primary>q"), where <Primary> is the
// platform's main modifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::shell {

// Items perform the system's own action; the shell owns what each one does.
enum class StandardAction {
  About,
  // A check item: the program starts with the user's session.
  StartAtLogin,
  Hide,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
  Print,
  Find,
  FindNext,
  FindPrevious,
  Reload,
  ReloadBypassingCache,
  Back,
  Forward,
  ZoomIn,
  ZoomOut,
  ActualSize,
  // Not the system's: the program's own item, whose id goes back to the
  // program when the user chooses it.
  Program,
};

struct MenuItem {
  std::string label;
  StandardAction action = StandardAction::Program;
  // The keys that do it, the one the menu shows first; none for some.
  std::vector<std::string> accelerators;
  // A program item's id.
  std::string id;
  // A check item's state; a plain item has none.
  std::optional<bool> checked;
  bool enabled = true;
  // Not empty: the item opens a submenu of these sections, and does
  // nothing itself.
  std::vector<std::vector<MenuItem>> submenu;
  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::string title;
  // Items grouped between separators; empty groups are never kept.
  std::vector<std::vector<MenuItem>> sections;
  // A program's menu's name, by which it is replaced.
  std::string id;
  bool operator==(const Menu&) const = default;
};

// The menu bar a program gets when it sets none. `app_name` is the running
// application's name, as the system reports it. Items whose action this
// desktop does not have (Services, Hide Others) are left out.
std::vector<Menu> standard_menu_bar(std::string_view app_name);

// `bar` with one of the program's menus: one with the id of a menu already
// there takes its place; a new one comes before the last (the help menu).
std::vector<Menu> with_program_menu(std::vector<Menu> bar, Menu menu);

// `bar` with `item` in the menu whose id is `menu_id`, in a section of its
// own before the menu's last (Quit stays last): in place of the item with
// the same id when there is one.
std::vector<Menu> with_menu_item(std::vector<Menu> bar, std::string_view menu_id, MenuItem item);
// `bar` without the item of that id (and without a section it leaves empty).
std::vector<Menu> without_menu_item(std::vector<Menu> bar, std::string_view item_id);

// "&&" for every '&', so that a name shows as written.
std::string escape_mnemonics(std::string_view text);

// GTK marks mnemonics with '_': "C&lose" -> "C_lose", "&&" -> "&", '_' -> "__".
std::string to_gtk_mnemonic(std::string_view label);

}  // namespace tessivo::shell
