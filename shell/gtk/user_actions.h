// The user's actions as the window counts them, so that what a page does in
// answer to one (a navigation handed over, a download) is let through once
// per action: a mouse button pressed, a menu's item, or Return, Enter or
// space pressed (not held: a held key repeats by itself). Other keys are
// typing, which asks for nothing.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <set>

namespace tessivo::shell::gtk {

class UserActions {
 public:
  // A key went down; true when that press is an action of its own.
  bool key_pressed(guint16 hardware_keycode, guint keyval) {
    const bool repeat = !down_.insert(hardware_keycode).second;
    const bool activates = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter ||
                           keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space;
    if (repeat || !activates) return false;
    ++count_;
    return true;
  }
  void key_released(guint16 hardware_keycode) { down_.erase(hardware_keycode); }
  // Keys released while the window had no focus are never reported.
  void focus_lost() { down_.clear(); }
  // A mouse button or a menu's item: a new action.
  std::uint64_t act() { return ++count_; }
  // The latest action: every navigation of one action carries the same.
  std::uint64_t current() const { return count_; }

 private:
  std::set<guint16> down_;  // hardware key codes pressed and not yet released
  std::uint64_t count_ = 0;
};

}  // namespace tessivo::shell::gtk
