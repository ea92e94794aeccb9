#include "shell/gtk/menu_model.h"

namespace tessivo::shell::gtk {

const char* detailed_action_name(StandardAction action) {
  switch (action) {
    case StandardAction::About: return "app.about";
    case StandardAction::StartAtLogin: return "app.start-at-login";
    case StandardAction::Hide: return "app.hide";
    case StandardAction::Quit: return "app.quit";
    case StandardAction::CloseWindow: return "win.close";
    case StandardAction::Undo: return "win.undo";
    case StandardAction::Redo: return "win.redo";
    case StandardAction::Cut: return "win.cut";
    case StandardAction::Copy: return "win.copy";
    case StandardAction::Paste: return "win.paste";
    case StandardAction::SelectAll: return "win.select-all";
    case StandardAction::ToggleFullScreen: return "win.fullscreen";
    case StandardAction::Minimize: return "win.minimize";
    case StandardAction::Zoom: return "win.zoom";
    case StandardAction::Print: return "win.print";
    case StandardAction::Find: return "win.find";
    case StandardAction::FindNext: return "win.find-next";
    case StandardAction::FindPrevious: return "win.find-previous";
    case StandardAction::Reload: return "win.reload";
    case StandardAction::ReloadBypassingCache: return "win.reload-bypassing-cache";
    case StandardAction::Back: return "win.back";
    case StandardAction::Forward: return "win.forward";
    case StandardAction::ZoomIn: return "win.zoom-in";
    case StandardAction::ZoomOut: return "win.zoom-out";
    case StandardAction::ActualSize: return "win.actual-size";
  }
  return "";
}

glib::Owned<GMenu> build_menu_model(const std::vector<Menu>& menu_bar) {
  glib::Owned<GMenu> bar(g_menu_new());
  for (const auto& menu : menu_bar) {
    glib::Owned<GMenu> submenu(g_menu_new());
    for (const auto& section : menu.sections) {
      glib::Owned<GMenu> items(g_menu_new());
      for (const auto& item : section) {
        glib::Owned<GMenuItem> entry(
            g_menu_item_new(to_gtk_mnemonic(item.label).c_str(), detailed_action_name(item.action)));
        if (!item.accelerators.empty())
          g_menu_item_set_attribute(entry.get(), "accel", "s", item.accelerators.front().c_str());
        g_menu_append_item(items.get(), entry.get());
      }
      g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(items.get()));
    }
    g_menu_append_submenu(bar.get(), to_gtk_mnemonic(menu.title).c_str(), G_MENU_MODEL(submenu.get()));
  }
  return bar;
}

}  // namespace tessivo::shell::gtk
