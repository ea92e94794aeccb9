/*
 * Turns a list of dictionary tags into named entries, a starting choice and a submenu. A choice is
 * a plain list of tags without duplicates, passed in and returned by value, so these functions
 * share no state. It is read against the installed tags, changed by toggling, written back one tag
 * a line, and shown as check marks in the Edit menu.
 */
#include "shell/policy/spelling_languages.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "shell/files/translation.h"

namespace tessivo::shell {

namespace {

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string language_of(std::string_view tag) { return std::string(tag.substr(0, tag.find_first_of("_-"))); }

std::string display_name(const std::string& tag, std::string_view ui_language) {
  std::string icu_tag = tag;
  std::replace(icu_tag.begin(), icu_tag.end(), '-', '_');
  const icu::Locale locale(icu_tag.c_str());
  const icu::Locale ui(std::string(ui_language).c_str());
  icu::UnicodeString name;
  locale.getDisplayName(ui, name);
  // "français (Canada)" as a menu item: "Français (Canada)".
  if (name.length() > 0) name.replace(0, 1, icu::UnicodeString(name.char32At(0)).toTitle(nullptr, ui));
  std::string out;
  name.toUTF8String(out);
  // Without a name from ICU the tag itself is shown, so that no menu item is blank.
  return out.empty() ? tag : out;
}

}  // namespace

// "fr", "en_US" and "ca_ES-valencia" pass; "e" is too short, "engl" has too many letters for a
// language, and "fr_" ends in an empty part. As no line break can pass, such a tag fits the
// one-per-line format of the kept choice.
bool is_dictionary_tag(std::string_view tag) {
  if (tag.size() < 2 || tag.size() > 32) return false;
  std::size_t i = 0;
  while (i < tag.size() && alpha(tag[i])) ++i;
  if (i < 2 || i > 3) return false;
  while (i < tag.size()) {
    if (tag[i] != '_' && tag[i] != '-') return false;
    const std::size_t start = ++i;
    while (i < tag.size() && alnum(tag[i])) ++i;
    if (i - start < 2 || i - start > 8) return false;
  }
  return true;
}

std::vector<Dictionary> name_dictionaries(const std::vector<std::string>& tags, std::string_view ui_language) {
  std::vector<Dictionary> out;
  std::set<std::string> seen;
  for (const auto& tag : tags)
    if (is_dictionary_tag(tag) && seen.insert(tag).second) out.push_back({tag, display_name(tag, ui_language)});
  // Names compare as UTF-8 bytes; two dictionaries of the same name fall back to their tags, so
  // the order does not depend on the input's.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.name != b.name ? a.name < b.name : a.tag < b.tag;
  });
  return out;
}

// With "fr_CA", "fr", "en_US" wanted and "fr_FR", "en_GB" installed, "fr_CA" finds neither itself
// nor "fr" and takes "fr_FR"; "fr" is then skipped as met, and "en_US" takes "en_GB". The result
// keeps the user's order of preference.
std::vector<std::string> default_spelling_languages(const std::vector<std::string>& user_languages,
                                                    const std::vector<std::string>& installed) {
  std::vector<std::string> out;
  auto add = [&](const std::string& tag) {
    if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  };
  for (const auto& wanted : user_languages) {
    const std::string language = language_of(wanted);
    // A language alone ("fr", which the locale adds after "fr_CA") is met
    // already by a dictionary of one of its countries.
    const bool alone = wanted == language;
    if (alone && std::any_of(out.begin(), out.end(), [&](const auto& tag) { return language_of(tag) == language; }))
      continue;
    if (std::find(installed.begin(), installed.end(), wanted) != installed.end()) {
      add(wanted);
      continue;
    }
    if (std::find(installed.begin(), installed.end(), language) != installed.end()) {
      add(language);
      continue;
    }
    for (const auto& tag : installed)
      if (language_of(tag) == language) {
        add(tag);
        break;
      }
  }
  return out;
}

std::vector<std::string> read_spelling_choice(std::string_view kept, const std::vector<std::string>& installed) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each entry taken is a different installed tag, so once there are as many as installed the rest
  // of the text can add nothing.
  while (start < kept.size() && out.size() < installed.size()) {
    std::size_t end = kept.find('\n', start);
    if (end == std::string_view::npos) end = kept.size();
    const std::string tag(kept.substr(start, end - start));
    // When the last line has no line break this goes one past the end, and the loop's test stops
    // before substr sees it.
    start = end + 1;
    if (std::find(installed.begin(), installed.end(), tag) != installed.end() &&
        std::find(out.begin(), out.end(), tag) == out.end())
      out.push_back(tag);
  }
  return out;
}

std::string write_spelling_choice(const std::vector<std::string>& chosen) {
  std::string out;
  for (const auto& tag : chosen) out += tag + "\n";
  return out;
}

// A tag switched on goes to the end, so the list keeps the order in which languages were chosen.
std::vector<std::string> toggle_spelling(std::vector<std::string> chosen, const std::string& tag) {
  const auto it = std::find(chosen.begin(), chosen.end(), tag);
  if (it != chosen.end())
    chosen.erase(it);
  else
    chosen.push_back(tag);
  return chosen;
}

MenuItem spelling_menu_item(const std::vector<Dictionary>& dictionaries, const std::vector<std::string>& chosen) {
  MenuItem item{.label = tr("Spelling Languages")};
  std::vector<MenuItem> each;
  for (const auto& dictionary : dictionaries) {
    const bool on = std::find(chosen.begin(), chosen.end(), dictionary.tag) != chosen.end();
    each.push_back({.label = escape_mnemonics(dictionary.name), .id = kSpellingItemPrefix + dictionary.tag, .checked = on});
  }
  // The bare prefix as id carries no tag, so it names no dictionary.
  if (each.empty()) each.push_back({.label = tr("No dictionary installed"), .id = kSpellingItemPrefix, .enabled = false});
  item.submenu.push_back(std::move(each));
  return item;
}

std::vector<Menu> with_spelling_menu(std::vector<Menu> bar, MenuItem item) {
  for (auto& menu : bar) {
    if (menu.id != "edit") continue;
    auto& sections = menu.sections;
    // The submenu put there by an earlier call is known by being alone in the last section under
    // the same label. Repeated calls thus replace it rather than pile up, as long as the label's
    // translation stays the same between them. A bar without an Edit menu comes back unchanged.
    if (!sections.empty() && sections.back().size() == 1 && sections.back().front().label == item.label)
      sections.back().front() = std::move(item);
    else
      sections.push_back({std::move(item)});
  }
  return bar;
}

}  // namespace tessivo::shell
