// The window's "Profiles" menu and what its items do: a new profile (a
// dialog that asks its name), each profile (started, or brought forward by
// its own process), and the removal of the running one; and the note of
// the profile the user used last, where links from the desktop go.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app.h"
#include "shell/policy/menu.h"
#include "src/profile.h"
#include "src/profile_store.h"

namespace tessivo {

inline constexpr char kProfilesMenu[] = "profiles";
inline constexpr char kNewProfileItem[] = "profile-new";
inline constexpr char kRemoveProfileItem[] = "profile-remove";
// "profile-open:<id>", or "profile-open:" for the default.
inline constexpr char kOpenProfilePrefix[] = "profile-open:";

// The menu for `current` among `stored` (the default profile first, then
// the others by name; the current one checked and inactive).
shell::Menu profiles_menu(const std::vector<profiles::StoredProfile>& stored, const Profile& current);

// What a question for a new profile's name answers as the user types: why
// the name cannot be one, or nothing. `existing`: the stored profiles, which
// a new name must not look like.
std::optional<std::string> new_profile_name_problem(std::string_view typed,
                                                    const std::vector<profiles::StoredProfile>& existing);

class ProfileSwitcher : public std::enable_shared_from_this<ProfileSwitcher> {
 public:
  // `program_data` and `program_state`: the program's own folders (the
  // default profile's), under which the profiles are.
  ProfileSwitcher(Profile current, std::string program_data, std::string program_state)
      : current_(std::move(current)), program_data_(std::move(program_data)), program_state_(std::move(program_state)) {}

  const Profile& current() const { return current_; }
  // The menu as the profiles on disk are now.
  void refresh(const shell::AppHandle& app);
  // The window became the user's: links go to this profile from now on,
  // and the menu catches up with profiles made or removed elsewhere.
  void activated(const shell::AppHandle& app);
  void chosen(const shell::AppHandle& app, const std::string& item);
  // The user confirmed the removal of this profile: `confirmed` runs at
  // once (the profile stops taking launches, and is marked for removal),
  // before the program's loop ends; what is left of it goes after.
  void on_removal(std::function<void()> confirmed) { removal_hook_ = std::move(confirmed); }

 private:
  void ask_new_name(const shell::AppHandle& app);
  void ask_removal(const shell::AppHandle& app);

  Profile current_;
  std::string program_data_;
  std::string program_state_;
  std::vector<profiles::StoredProfile> shown_;
  std::function<void()> removal_hook_;
  bool removing_ = false;
};

}  // namespace tessivo
