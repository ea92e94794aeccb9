#include "shell/core/spelling_choice.h"

#include <algorithm>
#include <chrono>

#include "shell/files/local_file.h"
#include "shell/core/platform.h"
#include "shell/files/translation.h"

namespace tessivo::shell {

namespace {
constexpr std::chrono::seconds kListDelay{3};
}  // namespace

SpellingChoice::SpellingChoice(Platform& platform, std::function<void(MenuItem)> menu_changed)
    : platform_(platform), menu_changed_(std::move(menu_changed)) {}

SpellingChoice::~SpellingChoice() = default;

void SpellingChoice::start() {
  if (!platform_.spelling()) return;
  std::weak_ptr<SpellingChoice> weak = weak_from_this();
  timer_ = platform_.start_timer(kListDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->platform_.spelling()->list([weak](std::vector<std::string> tags) {
      if (auto self = weak.lock()) self->listed(tags);
    });
  });
}

// The Edit menu's languages, from the dictionaries installed: the choice
// kept from an earlier run, else the user's languages that have one.
void SpellingChoice::listed(const std::vector<std::string>& tags) {
  dictionaries_ = name_dictionaries(tags, ui_language());
  std::vector<std::string> installed;
  for (const auto& d : dictionaries_) installed.push_back(d.tag);
  const auto kept = read_local_file(platform_.state_folder() + "/" + kSpellingStateFile, 4096, LinkAtPath::Refused);
  chosen_ = kept ? read_spelling_choice(*kept, installed) : default_spelling_languages(environment_languages(), installed);
  use();
}

void SpellingChoice::chosen(const std::string& item_id) {
  if (!item_id.starts_with(kSpellingItemPrefix)) return;
  const std::string tag = item_id.substr(sizeof kSpellingItemPrefix - 1);
  if (std::none_of(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.tag == tag; })) return;
  chosen_ = toggle_spelling(chosen_, tag);
  // A choice that cannot be kept still holds for this run.
  (void)write_local_file(platform_.state_folder(), kSpellingStateFile, write_spelling_choice(chosen_));
  use();
}

// The languages chosen, checked as the user types and ticked in the menu.
void SpellingChoice::use() {
  platform_.spelling()->use(chosen_);
  menu_changed_(spelling_menu_item(dictionaries_, chosen_));
}

}  // namespace tessivo::shell
