// Which of the user's key presses and clicks count as actions of their own.
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/user_actions.h"

namespace tessivo::shell::gtk {
namespace {

// What the user does, a letter each: R Return down, r Return up, S space
// down, s space up, E the keypad's Enter down, A the key "a" down, a up,
// F the window loses the focus, C a mouse click. The count after each.
std::string run(std::string_view events) {
  constexpr guint16 kReturn = 36, kSpace = 65, kEnter = 104, kA = 38;
  UserActions actions;
  std::string counts;
  for (const char e : events) {
    switch (e) {
      case 'R': actions.key_pressed(kReturn, GDK_KEY_Return); break;
      case 'r': actions.key_released(kReturn); break;
      case 'S': actions.key_pressed(kSpace, GDK_KEY_space); break;
      case 's': actions.key_released(kSpace); break;
      case 'E': actions.key_pressed(kEnter, GDK_KEY_KP_Enter); break;
      case 'A': actions.key_pressed(kA, GDK_KEY_a); break;
      case 'a': actions.key_released(kA); break;
      case 'F': actions.focus_lost(); break;
      case 'C': actions.act(); break;
    }
    counts += std::to_string(actions.current());
  }
  return counts;
}

TEST(UserActions, OnePerPressOfAKeyThatActsNeverForTyping) {
  const std::pair<const char*, const char*> cases[] = {
      {"R", "1"},
      {"Rr", "11"},
      {"RRRr", "1111"},     // held: it repeats by itself
      {"RrR", "112"},       // pressed again
      {"SsS", "112"},
      {"E", "1"},
      {"AaAa", "0000"},     // typing
      {"RS", "12"},         // two keys at once
      {"RFR", "112"},       // released while elsewhere: a new press
      {"CRC", "123"},
      {"ARAr", "0111"},
  };
  for (const auto& [events, counts] : cases) EXPECT_EQ(run(events), counts) << events;
}

}  // namespace
}  // namespace tessivo::shell::gtk
