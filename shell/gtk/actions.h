// Parameterless GActions that call a function on their owner.
#pragma once

#include <gio/gio.h>

#include <cstddef>

#include "shell/glib/owned.h"

namespace tessivo::shell::gtk {

template <class Owner>
struct ActionEntry {
  const char* name;
  void (*run)(Owner&);
};

// `owner` is passed as a bare pointer and no reference is taken, so it must outlive every
// activation of these actions.
template <class Owner, std::size_t N>
void add_actions(GActionMap* map, const ActionEntry<Owner> (&entries)[N], Owner* owner) {
  for (const auto& entry : entries) {
    glib::Owned<GSimpleAction> action(g_simple_action_new(entry.name, nullptr));
    // The signal's one data pointer carries the owner, so the function travels on the action
    // itself.
    g_object_set_data(G_OBJECT(action.get()), "tessivo-run", reinterpret_cast<gpointer>(entry.run));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                       auto run = reinterpret_cast<void (*)(Owner&)>(g_object_get_data(G_OBJECT(a), "tessivo-run"));
                       run(*static_cast<Owner*>(data));
                     }),
                     owner);
    // The map takes its own reference, so the action survives when `action` drops its one.
    g_action_map_add_action(map, G_ACTION(action.get()));
  }
}

}  // namespace tessivo::shell::gtk
