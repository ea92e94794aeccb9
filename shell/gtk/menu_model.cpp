/*
 * Turns the shell's menu description into a GMenu and makes the actions behind the program's own
 * items; standard items are only given an action's name here. build_menu_model() walks the menus
 * depth first, names each program item by its position in program_items and appends a pointer to
 * it there. install_program_actions() derives the same names from those positions, so it must get
 * that list in unchanged order, while the menus it points into are still alive.
 */
#include "shell/gtk/menu_model.h"

#include "shell/glib/callback.h"
#include "shell/glib/guard.h"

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
    // No fixed name exists for these: add_sections() puts a numbered one in place of the empty
    // string.
    case StandardAction::Program: return "";
  }
  return "";
}

namespace {

constexpr const char kProgramAction[] = "program-";
constexpr const char kProgramItemKey[] = "tessivo-program-item";
constexpr const char kProgramCountKey[] = "tessivo-program-items";

// Hung on each program action as object data, so it is released together with the action.
struct ProgramItem {
  std::string id;
  std::function<void(const std::string&, std::optional<bool>)> chosen;
};

void add_sections(GMenu* menu, const std::vector<std::vector<MenuItem>>& sections,
                  std::vector<const MenuItem*>* program_items) {
  for (const auto& section : sections) {
    if (section.empty()) continue;
    glib::Owned<GMenu> items(g_menu_new());
    for (const auto& item : section) {
      const std::string label = to_gtk_mnemonic(item.label);
      // An item with a submenu is only a heading: its own action and accelerators are not used,
      // and it takes no number.
      if (!item.submenu.empty()) {
        glib::Owned<GMenu> submenu(g_menu_new());
        add_sections(submenu.get(), item.submenu, program_items);
        g_menu_append_submenu(items.get(), label.c_str(), G_MENU_MODEL(submenu.get()));
        continue;
      }
      std::string action = detailed_action_name(item.action);
      if (item.action == StandardAction::Program) {
        // Without a list to number them by, program items are left out of the model.
        if (!program_items) continue;
        // The size is read before the item is appended, so it equals the item's index: with two
        // items already listed, the third becomes "app.program-2" and sits at index 2.
        action = "app." + std::string(kProgramAction) + std::to_string(program_items->size());
        program_items->push_back(&item);
      }
      glib::Owned<GMenuItem> entry(g_menu_item_new(label.c_str(), action.c_str()));
      // Only the first accelerator goes into the model.
      if (!item.accelerators.empty())
        g_menu_item_set_attribute(entry.get(), "accel", "s", item.accelerators.front().c_str());
      g_menu_append_item(items.get(), entry.get());
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(items.get()));
  }
}

}  // namespace

glib::Owned<GMenu> build_menu_model(const std::vector<Menu>& menu_bar, std::vector<const MenuItem*>* program_items) {
  glib::Owned<GMenu> bar(g_menu_new());
  for (const auto& menu : menu_bar) {
    glib::Owned<GMenu> submenu(g_menu_new());
    add_sections(submenu.get(), menu.sections, program_items);
    g_menu_append_submenu(bar.get(), to_gtk_mnemonic(menu.title).c_str(), G_MENU_MODEL(submenu.get()));
  }
  return bar;
}

void install_program_actions(GActionMap* actions, const std::vector<const MenuItem*>& program_items,
                             std::function<void(const std::string& id, std::optional<bool> checked)> chosen) {
  // The map itself remembers how many actions the last call installed; before the first call the
  // missing value reads as 0. Going from five items to three removes program-0 to program-4 and
  // then adds 0 to 2, so no stale action stays behind.
  const auto before = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(actions), kProgramCountKey));
  for (guint n = 0; n < before; ++n) g_action_map_remove_action(actions, (kProgramAction + std::to_string(n)).c_str());
  g_object_set_data(G_OBJECT(actions), kProgramCountKey, GUINT_TO_POINTER(program_items.size()));
  for (std::size_t n = 0; n < program_items.size(); ++n) {
    const MenuItem& item = *program_items[n];
    const std::string name = kProgramAction + std::to_string(n);
    glib::Owned<GSimpleAction> action(
        item.checked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*item.checked))
                     : g_simple_action_new(name.c_str(), nullptr));
    g_simple_action_set_enabled(action.get(), item.enabled);
    // The id and the callback are copied, so the action does not need the menu description after
    // this call.
    g_object_set_data_full(G_OBJECT(action.get()), kProgramItemKey, glib::hold(ProgramItem{item.id, chosen}),
                           &glib::release<ProgramItem>);
    auto* heard = +[](GSimpleAction* action, GVariant* state, gpointer) {
      auto* program = static_cast<ProgramItem*>(g_object_get_data(G_OBJECT(action), kProgramItemKey));
      std::optional<bool> checked;
      // The state is null for an item without a check mark, since "activate" passes the absent
      // parameter here; checked then stays empty.
      if (state) {
        checked = g_variant_get_boolean(state);
        // A handler on "change-state" replaces GSimpleAction's default of accepting the new state,
        // so without this call the check mark would not move.
        g_simple_action_set_state(action, state);
      }
      // The item's own copy: the program may put a new menu in its place.
      const auto id = program->id;
      const auto call = program->chosen;
      glib::guarded([&] {
        if (call) call(id, checked);
      });
    };
    // Activating a boolean action that has no "activate" handler requests the opposite state,
    // which arrives as "change-state". Both signals pass the action, a GVariant and the user data,
    // so one handler serves both.
    g_signal_connect(action.get(), item.checked ? "change-state" : "activate", G_CALLBACK(heard), nullptr);
    g_action_map_add_action(actions, G_ACTION(action.get()));
  }
}


}  // namespace tessivo::shell::gtk
