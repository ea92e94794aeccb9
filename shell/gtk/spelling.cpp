#include "shell/gtk/spelling.h"

#include <string>
#include <vector>

#include "shell/translation.h"

namespace tessivo::shell::gtk {

// Text fields are checked as the user types, in the user's languages (those
// the engine has dictionaries for; French, the program's own, in the C
// locale). The dictionaries take some 200 ms to load and 15 MiB or more of
// memory, so they are loaded at the user's first key press.
void check_spelling(WebKitWebContext* context) {
  std::vector<std::string> languages;
  for (const auto& language : user_languages(g_getenv("LANGUAGE"), g_getenv("LC_ALL"), g_getenv("LC_MESSAGES"),
                                             g_getenv("LANG")))
    if (language.find('_') != std::string::npos) languages.push_back(language);
  if (languages.empty()) languages = {"fr_FR"};
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace tessivo::shell::gtk
