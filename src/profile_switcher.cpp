/*
 * Builds the menu of profiles from those on disk and acts on its items. refresh() reads the stored
 * profiles into shown_, the list in which chosen() looks up a picked id and against which a new
 * name is checked, so both go by the last refresh. Opening or creating a profile ends in
 * start_again() with that profile's arguments, or none for the default. Removal, once confirmed,
 * runs the hook given to on_removal() and ends the program.
 */
#include "src/profile_switcher.h"

#include <algorithm>
#include <utility>

#include "config/built_in.h"
#include "shell/files/translation.h"

namespace tessivo {

shell::Menu profiles_menu(const std::vector<profiles::StoredProfile>& stored, const Profile& current) {
  using shell::MenuItem;
  std::vector<MenuItem> each;
  auto item = [&](std::string label, const std::optional<std::string>& id) {
    // Two empty optionals compare equal, so when current has no id the default's item is the one
    // checked and disabled.
    const bool here = id == current.id;
    // Id "ab" gives "profile-open:ab"; the default gives the bare prefix, which chosen() reads
    // back as an empty id.
    each.push_back({.label = std::move(label),
                    .id = kOpenProfilePrefix + id.value_or(""),
                    .checked = here,
                    .enabled = !here});
  };
  item(shell::tr("Default Profile"), std::nullopt);
  for (const auto& profile : stored) item(shell::escape_mnemonics(profile.name), profile.id);
  shell::Menu menu{.title = shell::tr("Profiles"), .id = kProfilesMenu};
  menu.sections.push_back({{.label = shell::tr("New Profile…"), .id = kNewProfileItem}});
  menu.sections.push_back(std::move(each));
  if (!current.is_default()) menu.sections.push_back({{.label = shell::tr("Delete This Profile…"), .id = kRemoveProfileItem}});
  return menu;
}

std::optional<std::string> new_profile_name_problem(std::string_view typed,
                                                    const std::vector<profiles::StoredProfile>& existing) {
  const auto check = check_profile_name(typed);
  if (!check) return name_refusal_text(check);
  std::vector<std::string> names;
  for (const auto& profile : existing) names.push_back(profile.name);
  // Reached only by a name that passed the check by itself, so a refusal of its form comes before
  // one for likeness.
  if (auto other = looks_like(check, names)) return lookalike_refusal_text(*other);
  return std::nullopt;
}

void ProfileSwitcher::refresh(const shell::AppHandle& app) {
  auto stored = profiles::list_profiles(program_data_);
  // The running profile is in its own menu even when its folder went
  // (removed by hand while it runs).
  if (current_.id && std::none_of(stored.begin(), stored.end(), [&](const auto& p) { return p.id == *current_.id; }))
    stored.push_back({*current_.id, current_.name});
  // Set before the menu is built from it, so that the ids in the menu are those chosen() searches.
  shown_ = std::move(stored);
  // Put in place only when it changed.
  app.set_program_menu(profiles_menu(shown_, current_));
}

void ProfileSwitcher::activated(const shell::AppHandle& app) {
  profiles::write_last_profile(program_state_, current_.id);
  refresh(app);
}

void ProfileSwitcher::chosen(const shell::AppHandle& app, const std::string& item) {
  if (item == kNewProfileItem) return ask_new_name(app);
  if (item == kRemoveProfileItem) return ask_removal(app);
  if (!item.starts_with(kOpenProfilePrefix)) return;
  // sizeof counts the terminating null: 14 - 1 leaves the prefix's 13 characters to skip. An id
  // that is not in shown_ starts nothing.
  const std::string id = item.substr(sizeof kOpenProfilePrefix - 1);
  if (id.empty()) return app.start_again({});
  // Started by its name as it is on disk now: a profile removed meanwhile
  // is made again, empty, rather than opened from a stale menu.
  for (const auto& profile : shown_)
    if (profile.id == id) return app.start_again(profile_arguments({profile.id, profile.name}));
}

void ProfileSwitcher::ask_new_name(const shell::AppHandle& app) {
  auto window = app.window(config::kMainWindow);
  if (!window) return;
  // The check holds its own copy of shown_, so a refresh while the question is open does not
  // change what it compares with.
  shell::Question question{
      .title = shell::tr("New Profile"),
      .text = shell::tr("A profile keeps its own account, data, window and notifications."),
      .accept = shell::tr("Create"),
      .check = [existing = shown_](std::string_view typed) { return new_profile_name_problem(typed, existing); },
      .placeholder = shell::tr("Profile name"),
  };
  window->ask(question, [app](std::optional<std::string> typed) {
    if (!typed) return;
    // Checked again because the result is needed here: the id is derived from its key, and the
    // name passed on is the check's, not the raw text.
    const auto check = check_profile_name(*typed);
    if (!check) return;
    app.start_again(profile_arguments({profile_id(check.key), check.name}));
  });
}

void ProfileSwitcher::ask_removal(const shell::AppHandle& app) {
  auto window = app.window(config::kMainWindow);
  if (!window || current_.is_default()) return;
  shell::Question question{
      .title = shell::tr("Delete the profile “{0}”?", {current_.name}),
      .text = shell::tr(
          "Its window closes, and all it keeps on this computer is deleted: its session and the service's data in it, its cache, its window's state, its desktop entry and its start at login. The account on the service stays as it is."),
      .accept = shell::tr("Delete"),
      .destructive = true,
  };
  // The open question does not keep the switcher alive; if it is gone by the answer, nothing is
  // removed. The object must be owned by a shared_ptr, or this pointer is empty from the start.
  std::weak_ptr<ProfileSwitcher> weak = weak_from_this();
  window->ask(question, [weak, app](std::optional<std::string> answer) {
    auto self = weak.lock();
    if (!answer || !self) return;
    // Only the first confirmation gets past this; the hook then runs before the exit is requested.
    if (std::exchange(self->removing_, true)) return;
    if (self->removal_hook_) self->removal_hook_();
    app.set_start_at_login(false);
    app.exit(0);
  });
}

}  // namespace tessivo
