// The languages text fields are checked in: the dictionaries installed on
// the system, by their names in the program's language, the user's choice
// among them (several at once), and the submenu of the Edit menu that
// shows it. Decided here; the platform lists the dictionaries and applies
// the choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/menu.h"

namespace tessivo::shell {

inline constexpr char kSpellingItemPrefix[] = "spelling:";
inline constexpr char kSpellingStateFile[] = "spelling-languages";

struct Dictionary {
  std::string tag;   // as the spelling library names it: "fr", "en_US"
  std::string name;  // in the program's language: "Français", "Anglais (États-Unis)"
  bool operator==(const Dictionary&) const = default;
};

// A dictionary's tag: a language of 2 or 3 letters, then parts of 2 to 8
// letters or digits after '_' or '-'; at most 32 bytes.
bool is_dictionary_tag(std::string_view tag);

// The dictionaries among `tags` (others dropped, each once), with their
// names in `ui_language`, first letter capitalised, in the order of their
// names.
std::vector<Dictionary> name_dictionaries(const std::vector<std::string>& tags, std::string_view ui_language);

// The user's languages ("fr_CA", "fr", "en_US" …, best first) that have a
// dictionary: each by its own tag, else by its language alone, else the
// first dictionary of its language; each once.
std::vector<std::string> default_spelling_languages(const std::vector<std::string>& user_languages,
                                                    const std::vector<std::string>& installed);

// The choice as it was kept (a tag a line), without what is no longer
// installed; nothing when nothing of it is.
std::vector<std::string> read_spelling_choice(std::string_view kept, const std::vector<std::string>& installed);
std::string write_spelling_choice(const std::vector<std::string>& chosen);

// `chosen` with `tag` added, or taken out when it was in.
std::vector<std::string> toggle_spelling(std::vector<std::string> chosen, const std::string& tag);

// The submenu: a check item per dictionary ("spelling:<tag>"); with none
// installed, one inactive item that says so.
MenuItem spelling_menu_item(const std::vector<Dictionary>& dictionaries, const std::vector<std::string>& chosen);

// `bar` with the submenu as the last section of its Edit menu (id "edit"),
// in place of the one there before.
std::vector<Menu> with_spelling_menu(std::vector<Menu> bar, MenuItem item);

}  // namespace tessivo::shell
